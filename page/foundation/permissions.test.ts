import { describe, expect, it } from "vitest"
import { accessLabel, canAdminApp, canEditApp, hasPermission, permissionGroups, permissionSummary, rolePresetPermissions, roleTone, splitOwnedShared, statusTone, type AppAccess, type PermissionMap } from "./permissions"

describe("roles and permissions", () => {
  it("has 27 distinct permission codes in six groups", () => {
    const codes = permissionGroups.flatMap((g) => g.permissions.map((p) => p.code))
    expect(permissionGroups.map((g) => g.label)).toEqual([
      "Workspace",
      "Keys and support",
      "Growth and releases",
      "Automation and analytics",
      "Billing and sales",
      "Identity and org auth",
    ])
    expect(new Set(codes).size).toBe(27)
  })

  it.each([
    { app: { is_owner: true }, code: "anything_at_all", want: true },
    { app: { permissions: { view_keys: true } }, code: "view_keys", want: true },
    { app: { permissions: { view_keys: false } }, code: "view_keys", want: false },
    { app: { permissions: {} }, code: "view_keys", want: false },
    { app: { is_owner: true }, code: "", want: false },
    { app: null, code: "view_keys", want: false },
    { app: undefined, code: "view_keys", want: false },
  ])("hasPermission($app, $code) is $want", ({ app, code, want }) => {
    expect(hasPermission(app as AppAccess, code)).toBe(want)
  })

  it.each([
    { app: { can_edit: true }, edit: true, admin: false },
    { app: { is_owner: true }, edit: true, admin: true },
    { app: { can_admin: true }, edit: false, admin: true },
    { app: { can_manage_members: true }, edit: false, admin: true },
    { app: null, edit: false, admin: false },
  ])("canEditApp / canAdminApp of $app", ({ app, edit, admin }) => {
    expect(canEditApp(app as AppAccess)).toBe(edit)
    expect(canAdminApp(app as AppAccess)).toBe(admin)
  })

  it.each([
    { app: { access_label: "Team lead", access_role: "admin" }, want: "Team lead" },
    { app: { access_label: "", access_role: "billing_only" }, want: "Billing Only" },
    { app: {}, want: "Viewer" },
    { app: null, want: "Viewer" },
  ])("accessLabel of $app is $want", ({ app, want }) => {
    expect(accessLabel(app as AppAccess)).toBe(want)
  })

  it.each([
    ["owner", "ok"],
    ["Admin ", "ok"],
    ["editor", "warn"],
    ["", "warn"],
    [undefined, "warn"],
  ])("roleTone(%j) is %s", (role, want) => {
    expect(roleTone(role)).toBe(want)
  })

  it.each([
    ["Paid", "ok"],
    [" resolved ", "ok"],
    ["review", "warn"],
    ["RETRYING", "warn"],
    ["failed", "error"],
    ["expired", "error"],
    ["", "error"],
    [null, "error"],
  ])("statusTone(%j) is %s", (status, want) => {
    expect(statusTone(status)).toBe(want)
  })

  it("splits owned and shared apps keeping their order", () => {
    const apps = [
      { id: 1, access_source: "owner" },
      { id: 2, access_source: "team" },
      { id: 3 },
      { id: 4, access_source: "invite" },
    ]
    const { owned, shared } = splitOwnedShared(apps)
    expect(owned.map((a) => a.id)).toEqual([1, 3])
    expect(shared.map((a) => a.id)).toEqual([2, 4])
  })

  it("copies a role preset without tying it to the payload", () => {
    const payload = { role_options: [{ code: "editor", permissions: { view_keys: true } }] }
    const copy = rolePresetPermissions(payload, "editor")
    copy.view_keys = false
    expect(payload.role_options[0].permissions.view_keys).toBe(true)
    expect(rolePresetPermissions(payload, "admin")).toEqual({})
    expect(rolePresetPermissions(null, "editor")).toEqual({})
  })

  it.each([
    { map: undefined, want: "No custom permissions" },
    { map: {}, want: "No permissions enabled" },
    { map: { view_keys: false }, want: "No permissions enabled" },
    { map: { view_keys: true, generate_keys: false, manage_flags: true }, want: "View Keys, Manage Flags" },
    {
      map: { a_b: true, c: true, d: true, e: true, f: true, g: true },
      want: "A B, C, D, E",
    },
  ])("permissionSummary of $map", ({ map, want }) => {
    expect(permissionSummary(map as PermissionMap | undefined)).toBe(want)
  })
})
