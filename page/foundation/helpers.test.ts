// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest"
import { ApiError, serviceOrigin } from "./api"
import * as h from "./helpers"

afterEach(() => vi.restoreAllMocks())

describe("roles and permissions", () => {
  it("has 27 distinct permission codes in six groups", () => {
    const codes = h.permissionGroups.flatMap((g) => g.permissions.map((p) => p.code))
    expect(h.permissionGroups.map((g) => g.label)).toEqual([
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
    expect(h.hasPermission(app as h.AppAccess, code)).toBe(want)
  })

  it.each([
    { app: { can_edit: true }, edit: true, admin: false },
    { app: { is_owner: true }, edit: true, admin: true },
    { app: { can_admin: true }, edit: false, admin: true },
    { app: { can_manage_members: true }, edit: false, admin: true },
    { app: null, edit: false, admin: false },
  ])("canEditApp / canAdminApp of $app", ({ app, edit, admin }) => {
    expect(h.canEditApp(app as h.AppAccess)).toBe(edit)
    expect(h.canAdminApp(app as h.AppAccess)).toBe(admin)
  })

  it.each([
    { app: { access_label: "Team lead", access_role: "admin" }, want: "Team lead" },
    { app: { access_label: "", access_role: "billing_only" }, want: "Billing Only" },
    { app: {}, want: "Viewer" },
    { app: null, want: "Viewer" },
  ])("accessLabel of $app is $want", ({ app, want }) => {
    expect(h.accessLabel(app as h.AppAccess)).toBe(want)
  })

  it.each([
    ["owner", "ok"],
    ["Admin ", "ok"],
    ["editor", "warn"],
    ["", "warn"],
    [undefined, "warn"],
  ])("roleTone(%j) is %s", (role, want) => {
    expect(h.roleTone(role)).toBe(want)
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
    expect(h.statusTone(status)).toBe(want)
  })

  it("splits owned and shared apps keeping their order", () => {
    const apps = [
      { id: 1, access_source: "owner" },
      { id: 2, access_source: "team" },
      { id: 3 },
      { id: 4, access_source: "invite" },
    ]
    const { owned, shared } = h.splitOwnedShared(apps)
    expect(owned.map((a) => a.id)).toEqual([1, 3])
    expect(shared.map((a) => a.id)).toEqual([2, 4])
  })

  it("copies a role preset without tying it to the payload", () => {
    const payload = { role_options: [{ code: "editor", permissions: { view_keys: true } }] }
    const copy = h.rolePresetPermissions(payload, "editor")
    copy.view_keys = false
    expect(payload.role_options[0].permissions.view_keys).toBe(true)
    expect(h.rolePresetPermissions(payload, "admin")).toEqual({})
    expect(h.rolePresetPermissions(null, "editor")).toEqual({})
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
    expect(h.permissionSummary(map as h.PermissionMap | undefined)).toBe(want)
  })
})

describe("formatters", () => {
  it.each([
    [undefined, "-", "—"],
    [null, "-", "—"],
    ["", "-", "—"],
    [0, "0", "0"],
    [false, "false", "false"],
    ["x", "x", "x"],
  ])("dashIfEmpty / emDashIfEmpty of %j", (value, dash, emDash) => {
    expect(h.dashIfEmpty(value)).toBe(dash)
    expect(h.emDashIfEmpty(value)).toBe(emDash)
  })

  it.each([
    ["support_only", "Support Only"],
    ["billing_only", "Billing Only"],
    ["api-key rotation", "Api Key Rotation"],
    ["stripeConnect", "StripeConnect"],
    ["__", "General"],
    ["   ", "General"],
    [undefined, "General"],
    ["  a__b- -c ", "A B C"],
  ])("titleCaseCode(%j) is %j", (code, want) => {
    expect(h.titleCaseCode(code)).toBe(want)
  })

  it.each([
    [" 2025-01-31T09:15:00Z ", "2025-01-31T09:15"],
    ["  2025-01-31 ", "2025-01-31"],
    ["", ""],
  ])("toFormTimestamp(%j) is %j", (text, want) => {
    expect(h.toFormTimestamp(text)).toBe(want)
  })

  it("prints JSON with two-space indents in key order", () => {
    expect(h.prettyJson({ b: 1, a: [true] })).toBe('{\n  "b": 1,\n  "a": [\n    true\n  ]\n}')
  })
})

describe("form helpers", () => {
  it.each([
    ["  x ", "x"],
    ["   ", null],
    ["", null],
  ])("blankToNull(%j) is %j", (text, want) => {
    expect(h.blankToNull(text)).toBe(want)
  })

  it.each([
    { text: "  ", want: {} },
    { text: '{"a":1}', want: { a: 1 } },
    { text: "[1,2]", error: true },
    { text: "null", error: true },
    { text: "{bad", error: true },
  ])("parseJsonObject($text)", ({ text, want, error }) => {
    if (error) expect(() => h.parseJsonObject(text, "Flags must be a JSON object.")).toThrow("Flags must be a JSON object.")
    else expect(h.parseJsonObject(text, "x")).toEqual(want)
  })

  it.each([
    { text: "", want: {} },
    { text: '{"region":"eu"}', want: { region: "eu" } },
    { text: "region: eu", want: { region: "eu" } },
    { text: "a: 1\r\n\r\n  b : two: three  \na: 3", want: { a: "3", b: "two: three" } },
    { text: "42", error: "Metadata must be JSON or one key: value pair per line." },
    { text: "[1]", error: "Metadata must be JSON or one key: value pair per line." },
    { text: "a:", error: "Each metadata line must look like key: value." },
    { text: ": b", error: "Each metadata line must look like key: value." },
  ])("parseMetadataText($text)", ({ text, want, error }) => {
    if (error) expect(() => h.parseMetadataText(text)).toThrow(error)
    else expect(h.parseMetadataText(text)).toEqual(want)
  })
})

describe("window helpers", () => {
  it.each([
    { address: "portal/x", want: `${serviceOrigin}/portal/x` },
    { address: "/portal/x", want: `${serviceOrigin}/portal/x` },
    { address: "HTTPS://Example.com/a", want: "HTTPS://Example.com/a" },
    { address: "http://example.com", want: "http://example.com" },
  ])("openServicePage($address) opens a detached window", ({ address, want }) => {
    const open = vi.spyOn(window, "open").mockReturnValue(null)
    h.openServicePage(address)
    expect(open).toHaveBeenCalledWith(want, "_blank", "noopener,noreferrer")
  })

  it("does nothing for an empty address", () => {
    const open = vi.spyOn(window, "open").mockReturnValue(null)
    h.openServicePage("")
    expect(open).not.toHaveBeenCalled()
  })

  it("swallows a refused clipboard write", async () => {
    const writeText = vi.fn().mockRejectedValue(new DOMException("denied", "NotAllowedError"))
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true })
    const unhandled = vi.fn()
    process.on("unhandledRejection", unhandled)
    expect(() => h.copyText("")).not.toThrow()
    await new Promise((ok) => setTimeout(ok, 10))
    process.off("unhandledRejection", unhandled)
    expect(writeText).toHaveBeenCalledWith("")
    expect(unhandled).not.toHaveBeenCalled()
  })

  it.each([
    ["takes the text", () => Promise.resolve(), true],
    ["refuses", () => Promise.reject(new DOMException("denied", "NotAllowedError")), false],
  ])("tells its caller when the clipboard %s", async (_name, write, accepted) => {
    Object.defineProperty(navigator, "clipboard", { value: { writeText: vi.fn(write) }, configurable: true })
    await expect(h.copyText("key")).resolves.toBe(accepted)
  })

  it("tells error objects from host texts", () => {
    expect(h.failureText(new Error("Nope."), "Fallback.")).toBe("Nope.")
    expect(h.failureText("host said no", "Fallback.")).toBe("Fallback.")
    expect(h.failureText(new Error(""), "Fallback.")).toBe("Fallback.")
  })
})

describe("notice texts", () => {
  it.each([
    [{ message: "Saved." }, "Saved."],
    [{ message: "" }, "Done."],
    [{ message: 3 }, "Done."],
    [null, "Done."],
  ])("success %o reads %s", (body, text) => {
    expect(h.messageOr(body, "Done.")).toBe(text)
  })

  it.each([
    [new ApiError("App not found.", 404, null), "App not found."],
    [new TypeError("Failed to fetch"), "Failed to fetch"],
    [new Error(""), "Failed."],
    ["host bridge unavailable", "Failed."],
    [undefined, "Failed."],
  ])("failure %o reads %s", (failure, text) => {
    expect(h.failureText(failure, "Failed.")).toBe(text)
  })
})
