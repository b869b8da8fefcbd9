import { describe, expect, it } from "vitest"
import {
  canApprove,
  canManageMembers,
  inviteDefaults,
  isDestructive,
  isEmailText,
  memberRemovalSuccess,
  memberRoleSuccess,
  pendingApprovalCount,
  presetsFingerprint,
  readTeam,
  sentNote,
  shownNote,
  togglePermission,
  withRole,
} from "./model"

const team = readTeam({
  team: {
    role_options: [
      { code: "viewer", permissions: { view_keys: true, manage_flags: false } },
      { code: "editor", permissions: { view_keys: true, manage_flags: true } },
    ],
  },
})

describe("invite presets", () => {
  it("starts as a viewer with the viewer preset", () => {
    expect(inviteDefaults(team)).toEqual({ email: "", role: "viewer", permissions: { view_keys: true, manage_flags: false } })
    expect(inviteDefaults(readTeam({})).permissions).toEqual({})
  })

  it("replaces earlier ticks with the chosen role's preset, then flips single codes", () => {
    let form = togglePermission(inviteDefaults(team), "export_invoices")
    expect(form.permissions.export_invoices).toBe(true)
    form = withRole(form, team, "editor")
    expect(form.permissions).toEqual({ view_keys: true, manage_flags: true })
    form = togglePermission(form, "manage_flags")
    expect(form.permissions).toEqual({ view_keys: true, manage_flags: false })
    // The preset in the record is a copy: editing the form never changes it.
    expect(team.role_options[1].permissions.manage_flags).toBe(true)
  })

  it("gives an empty map for a role without a preset", () => {
    expect(withRole(inviteDefaults(team), team, "billing_only").permissions).toEqual({})
  })

  it("fingerprints only what the presets hold", () => {
    const again = readTeam({ team: { members: [{ id: "x" }], role_options: team.role_options } })
    expect(presetsFingerprint(again)).toBe(presetsFingerprint(team))
    const changed = readTeam({ team: { role_options: [{ code: "viewer", permissions: { view_keys: false } }] } })
    expect(presetsFingerprint(changed)).not.toBe(presetsFingerprint(team))
  })

  it.each([
    ["", true],
    ["ada@example.com", true],
    [" ada@example.com ", true],
    ["ada", false],
    ["ada@example", false],
    ["a da@example.com", false],
  ])("accepts %o as an address: %o", (text, ok) => {
    expect(isEmailText(text)).toBe(ok)
  })
})

describe("access tests", () => {
  it.each([
    [undefined, false, false],
    [{ is_owner: true }, true, true],
    [{ permissions: { manage_members: true } }, true, false],
    [{ can_manage_members: true }, true, false],
    [{ permissions: { approve_destructive_actions: true } }, false, true],
    [{ can_admin: true }, false, true],
    [{ permissions: { view_team: true } }, false, false],
  ])("%o may manage %o and approve %o", (app, manage, approve) => {
    expect(canManageMembers(app)).toBe(manage)
    expect(canApprove(app)).toBe(approve)
  })
})

describe("approval rows", () => {
  const approvals = readTeam({
    team: {
      approvals: [
        { id: "a1", status: "pending", action_type: "member_role_change", approval_note: "stored" },
        { id: "a2", status: "Pending", action_type: "key_rotate" },
        { id: "a3", status: "approved" },
      ],
    },
  }).approvals

  it("counts only the exact pending status and marks destructive codes", () => {
    expect(pendingApprovalCount(approvals)).toBe(1)
    expect(approvals.map((a) => isDestructive(a.action_type))).toEqual([true, false, false])
  })

  it("shows the typed note over the stored one and sends only what was typed", () => {
    expect(shownNote({}, approvals[0])).toBe("stored")
    expect(sentNote({}, "a1")).toBe("")
    expect(shownNote({ a1: "" }, approvals[0])).toBe("")
    expect(shownNote({ a1: "looks fine" }, approvals[0])).toBe("looks fine")
    expect(sentNote({ a1: "looks fine" }, "a1")).toBe("looks fine")
  })
})

describe("deferred answers", () => {
  it.each([
    [{ deferred: true }, "Role change queued for approval.", "Removal queued for approval."],
    [{ deferred: false }, "Member role updated.", "Member removed."],
    [{}, "Member role updated.", "Member removed."],
    [null, "Member role updated.", "Member removed."],
  ])("%o", (body, role, removal) => {
    expect(memberRoleSuccess(body)).toBe(role)
    expect(memberRemovalSuccess(body)).toBe(removal)
  })
})

describe("team record", () => {
  it("reads a missing team as empty lists and fills defaults", () => {
    expect(readTeam(undefined)).toEqual({ members: [], invites: [], approvals: [], activity_by_teammate: [], activity: [], role_options: [] })
    const read = readTeam({ team: { members: [{ id: 1, permissions: null }], activity_by_teammate: [{ actor_email: "a" }] } })
    expect(read.members[0]).toMatchObject({ id: "1", permissions: null, mutable: false, is_owner: false })
    expect(read.activity_by_teammate[0].event_count).toBe(0)
  })
})
