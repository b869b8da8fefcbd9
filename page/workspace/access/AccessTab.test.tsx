import { cleanup, render, screen, waitFor, within } from "@testing-library/preact"
import userEvent from "@testing-library/user-event"
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest"
import type { WorkspaceOps } from "../../foundation/views"
import { held, startFakeService, type FakeService } from "../../test/fakeService"
import { expectFilterCases } from "../../test/tableFilter"
import { AccessTab } from "./AccessTab"

let service: FakeService
beforeEach(async () => {
  localStorage.clear()
  service = await startFakeService()
})
afterEach(async () => {
  cleanup()
  await service.close()
})

const roleOptions = [
  { code: "viewer", permissions: { view_overview: true, view_keys: true, manage_flags: false } },
  { code: "editor", permissions: { view_overview: true, view_keys: true, manage_flags: true, edit_app: true } },
]

const members = [
  { id: "acc_owner", email: "owner@example.com", display_name: "Olive", role: "owner", role_label: "Owner", email_verified: true, is_owner: true, mutable: false, permissions: {} },
  { id: "mem_1", email: "ed@example.com", display_name: "", role: "editor", email_verified: false, mutable: true, permissions: { view_keys: true, manage_flags: true } },
]

const approvals = [
  { id: "apr_1", action_type: "member_role_change", status: "pending", required_role: "admin", requested_by_email: "ed@example.com", subject_type: "member", subject_key: "vi@example.com", approval_note: "stored note" },
  { id: "apr_2", action_type: "key_rotate", status: "approved", required_role: "admin", approved_by_email: "", subject_type: "key", subject_key: "" },
]

function workspace(app: object, team: object = {}): WorkspaceOps {
  return {
    app: app as WorkspaceOps["app"],
    team: { members, invites: [{ id: "inv_1", email: "new@example.com", role: "viewer", pending: true, token: "tok_123", permissions: {} }], approvals, role_options: roleOptions, ...team },
  }
}

const owner = { is_owner: true }

function show(ws: WorkspaceOps) {
  const setMessage = vi.fn()
  const reload = vi.fn(async () => {})
  const refreshWorkspace = vi.fn(async () => {})
  const props = { token: "t", appId: "app_1", keys: [], workspace: ws, setMessage, reload, refreshWorkspace }
  const view = render(<AccessTab {...props} />)
  return { setMessage, reload, refreshWorkspace, rerenderWith: (next: Partial<typeof props>) => view.rerender(<AccessTab {...props} {...next} />) }
}

const inviteCard = () => within(screen.getByRole("region", { name: "Invite teammate" }))
const box = (name: string) => screen.getByRole("checkbox", { name }) as HTMLInputElement
const posts = () => service.requests.filter((request) => request.method === "POST")

describe("invite form", () => {
  it("takes a role's whole preset, flips single codes, checks the address and starts over after a send", async () => {
    service.routes({ "POST /apps/app_1/members": () => ({ body: { message: "Invited vi@example.com." } }) })
    const { setMessage, reload, refreshWorkspace } = show(workspace(owner))
    const user = userEvent.setup()
    expect(screen.getByText("1 pending approvals")).toBeTruthy()
    expect(box("View keys").checked).toBe(true)
    await user.click(box("Export invoices"))
    expect(box("Export invoices").checked).toBe(true)

    await user.selectOptions(inviteCard().getByLabelText("Role"), "editor")
    expect(box("Export invoices").checked).toBe(false)
    expect(box("Manage feature flags").checked).toBe(true)
    await user.click(box("Edit app settings"))

    const email = inviteCard().getByLabelText("Email")
    await user.type(email, "vi@example")
    await user.click(screen.getByRole("button", { name: "Invite teammate" }))
    expect(email.getAttribute("aria-invalid")).toBe("true")
    expect(posts()).toHaveLength(0)

    await user.type(email, ".com")
    await user.click(screen.getByRole("button", { name: "Invite teammate" }))
    await waitFor(() => expect(setMessage).toHaveBeenLastCalledWith({ tone: "ok", text: "Invited vi@example.com." }))
    expect(JSON.parse(posts()[0].body)).toEqual({
      email: "vi@example.com",
      role: "editor",
      permissions: { view_overview: true, view_keys: true, manage_flags: true, edit_app: false },
    })
    expect(reload).toHaveBeenCalledTimes(1)
    expect(refreshWorkspace).toHaveBeenCalledTimes(1)
    expect((email as HTMLInputElement).value).toBe("")
    expect((inviteCard().getByLabelText("Role") as HTMLSelectElement).value).toBe("viewer")
    expect(box("Manage feature flags").checked).toBe(false)
  })

  it("keeps a half-typed invite across a new record and starts over when the presets really change", async () => {
    const view = show(workspace(owner))
    const user = userEvent.setup()
    await user.type(inviteCard().getByLabelText("Email"), "half@example.com")
    await user.selectOptions(inviteCard().getByLabelText("Role"), "editor")
    view.rerenderWith({ workspace: workspace(owner, { approvals: [] }) })
    expect((inviteCard().getByLabelText("Email") as HTMLInputElement).value).toBe("half@example.com")
    expect((inviteCard().getByLabelText("Role") as HTMLSelectElement).value).toBe("editor")

    const changed = [{ code: "viewer", permissions: { view_overview: true } }]
    view.rerenderWith({ workspace: workspace(owner, { role_options: changed }) })
    await waitFor(() => expect((inviteCard().getByLabelText("Email") as HTMLInputElement).value).toBe(""))
    expect((inviteCard().getByLabelText("Role") as HTMLSelectElement).value).toBe("viewer")
    expect(box("View keys").checked).toBe(false)

    await user.type(inviteCard().getByLabelText("Email"), "other@example.com")
    view.rerenderWith({ appId: "app_2" })
    await waitFor(() => expect((inviteCard().getByLabelText("Email") as HTMLInputElement).value).toBe(""))
  })
})

describe("members and invites", () => {
  it("sends a role change at once, keeps showing the current role and reports a queued change", async () => {
    const change = held()
    service.routes({ "POST /apps/app_1/members/mem_1/role": change.answer })
    const { setMessage, reload, refreshWorkspace } = show(workspace(owner))
    const user = userEvent.setup()
    const row = screen.getByRole("row", { name: /ed@example.com/ })
    expect(within(row).getByText("Needs verification")).toBeTruthy()
    expect(within(row).getByText("Permissions: View Keys, Manage Flags")).toBeTruthy()
    const choice = within(row).getByRole("combobox", { name: "Role" }) as HTMLSelectElement
    await user.selectOptions(choice, "admin")
    expect(choice.value).toBe("editor")
    await waitFor(() => expect((within(row).getByRole("button", { name: "Remove" }) as HTMLButtonElement).disabled).toBe(true))
    expect(choice.disabled).toBe(true)
    await waitFor(() => expect(posts()).toHaveLength(1))
    expect(JSON.parse(posts()[0].body)).toEqual({ role: "admin" })
    change.release({ body: { deferred: true } })
    await waitFor(() => expect(setMessage).toHaveBeenLastCalledWith({ tone: "ok", text: "Role change queued for approval." }))
    expect(choice.value).toBe("editor")
    expect(reload).toHaveBeenCalledTimes(1)
    expect(refreshWorkspace).toHaveBeenCalledTimes(1)

    const ownerRow = screen.getByRole("row", { name: /owner@example.com/ })
    expect(within(ownerRow).getByText("Owner access stays fixed for this workspace.")).toBeTruthy()
    expect(within(ownerRow).queryByRole("combobox")).toBeNull()
  })

  it("removes with its busy label and copies an invite token without a request", async () => {
    const removal = held()
    service.routes({ "POST /apps/app_1/members/mem_1/remove": removal.answer })
    const { setMessage } = show(workspace(owner))
    const user = userEvent.setup()
    const row = screen.getByRole("row", { name: /ed@example.com/ })
    await user.click(within(row).getByRole("button", { name: "Remove" }))
    expect(within(row).getByRole("button", { name: "Removing..." })).toBeTruthy()
    removal.release({ body: { deferred: true } })
    await waitFor(() => expect(setMessage).toHaveBeenLastCalledWith({ tone: "ok", text: "Removal queued for approval." }))

    const invite = screen.getByRole("row", { name: /new@example.com/ })
    expect(within(invite).getByText("Pending")).toBeTruthy()
    await user.click(within(invite).getByRole("button", { name: "Copy token" }))
    expect(setMessage).toHaveBeenLastCalledWith({ tone: "ok", text: "Invite token copied." })
    expect(posts()).toHaveLength(1)

    // A refused clipboard is reported, not taken for a copy.
    vi.spyOn(navigator.clipboard, "writeText").mockRejectedValue(new DOMException("denied", "NotAllowedError"))
    await user.click(within(invite).getByRole("button", { name: "Copy token" }))
    await waitFor(() => expect(setMessage).toHaveBeenLastCalledWith({ tone: "error", text: "Failed to copy the invite token." }))
  })
})

describe("approval queue", () => {
  it("keeps typed notes per request, sends only what was typed, and shows the busy label", async () => {
    const approve = held()
    service.routes({ "POST /apps/app_1/team/approvals/apr_1/approve": approve.answer })
    const { setMessage } = show(workspace(owner))
    const user = userEvent.setup()
    const request = screen.getByRole("article", { name: "Member Role Change vi@example.com" })
    expect(within(request).getByText("Destructive action")).toBeTruthy()
    const note = within(request).getByLabelText("Reviewer note") as HTMLTextAreaElement
    expect(note.value).toBe("stored note")

    await user.click(within(request).getByRole("button", { name: "Approve" }))
    expect(within(request).getByRole("button", { name: "Approving..." })).toBeTruthy()
    expect((within(request).getByRole("button", { name: "Reject" }) as HTMLButtonElement).disabled).toBe(true)
    expect(note.disabled).toBe(true)
    await waitFor(() => expect(posts()).toHaveLength(1))
    expect(JSON.parse(posts()[0].body)).toEqual({ note: "" })
    approve.release({ status: 403, body: { message: "You cannot review a request you made yourself." } })
    await waitFor(() => expect(setMessage).toHaveBeenLastCalledWith({ tone: "error", text: "You cannot review a request you made yourself." }))

    await user.clear(note)
    await user.type(note, "ok by me")
    await user.click(within(request).getByRole("button", { name: "Approve" }))
    await waitFor(() => expect(posts()).toHaveLength(2))
    expect(JSON.parse(posts()[1].body)).toEqual({ note: "ok by me" })

    const reviewed = screen.getByRole("article", { name: "Key Rotate" })
    expect(within(reviewed).queryByText("Destructive action")).toBeNull()
    expect(within(reviewed).getByText("Reviewed by team")).toBeTruthy()
    expect(within(reviewed).getByText("Key · -")).toBeTruthy()
    expect((within(reviewed).getByLabelText("Reviewer note") as HTMLTextAreaElement).disabled).toBe(true)
  })
})

describe("activity", () => {
  it("shows each feed entry's lines in order: summary, actor, category and time chips, then the subject", () => {
    show(
      workspace(owner, {
        activity: [{ id: "l1", action: "key_revoke", summary: "", actor_email: "ed@example.com", actor_role: "admin", category: "keys", created_at: "2026-12-01", subject_type: "license_key", subject_key: "K-1" }],
      }),
    )
    const row = screen.getByRole("row", { name: /Key Revoke/ })
    const lines = [...row.querySelectorAll("strong, span")].map((element) => element.textContent)
    expect(lines).toEqual(["Key Revoke", "ed@example.com · Admin", "Keys", "2026-12-01", "License Key · K-1"])
  })
})

describe("read-only users", () => {
  it("see the same sections with disabled fields and the read-only texts", () => {
    show(
      workspace({ permissions: { view_team: true } }, {
        members: [{ ...members[1], mutable: false }],
        activity: [{ id: "l1", action: "member_add", actor_email: "", created_at: "" }],
        activity_by_teammate: [{ actor_email: "ed@example.com" }],
      }),
    )
    expect(screen.getByText("Only admins and owners can invite or edit teammates.")).toBeTruthy()
    expect((inviteCard().getByLabelText("Email") as HTMLInputElement).disabled).toBe(true)
    expect(box("View keys").disabled).toBe(true)
    expect((screen.getByRole("button", { name: "Invite teammate" }) as HTMLButtonElement).disabled).toBe(true)
    expect(screen.getByText("Your role can view this team record but cannot edit it.")).toBeTruthy()
    expect(screen.getByText("Invite records are read-only for your role.")).toBeTruthy()
    expect(screen.queryByRole("button", { name: "Copy token" })).toBeNull()
    expect(screen.getByText("Read-only approval queue")).toBeTruthy()
    expect(screen.getByText("You can review this request but cannot approve it.")).toBeTruthy()
    expect(screen.queryByRole("button", { name: "Approve" })).toBeNull()
    expect(screen.getByText("Member Add")).toBeTruthy()
    expect(screen.getByText("System · General")).toBeTruthy()
    expect(screen.getByText("0 events")).toBeTruthy()
  })
})

describe("table filters", () => {
  it("narrow the members, invites and activity feed, with the count of matches", async () => {
    show(
      workspace(owner, {
        invites: [
          { id: "inv_1", email: "new@example.com", role: "viewer", pending: true, permissions: {} },
          { id: "inv_2", email: "later@example.com", role: "billing", role_label: "Billing only", pending: false, permissions: {} },
        ],
        activity: [
          { id: "l1", action: "key_revoke", actor_email: "ed@example.com", actor_role: "admin", category: "keys", subject_type: "license_key", subject_key: "K-1" },
          { id: "l2", action: "member_add", summary: "Invited vi@example.com", actor_email: "owner@example.com", category: "team" },
          { id: "l3", action: "release_publish", actor_email: "", category: "releases", subject_key: "2.5.0" },
        ],
      }),
    )
    const memberCases = { label: "Filter members", table: "Members" }
    const inviteCases = { label: "Filter invites", table: "Pending invites" }
    const activityCases = { label: "Filter activity", table: "Recent activity feed" }
    await expectFilterCases([
      { ...memberCases, query: "olive", rows: ["owner@example.com"], count: "1 of 2 members matches" },
      { ...memberCases, query: "ED@", rows: ["ed@example.com"], count: "1 of 2 members matches" },
      { ...memberCases, query: "editor", rows: ["ed@example.com"], count: "1 of 2 members matches" },
      { ...memberCases, query: "example.com", rows: ["owner@example.com", "ed@example.com"], count: "2 of 2 members match" },
      { ...inviteCases, query: "billing only", rows: ["later@example.com"], count: "1 of 2 invites matches" },
      { ...inviteCases, query: "pending", rows: ["new@example.com"], count: "1 of 2 invites matches" },
      { ...activityCases, query: "key revoke", rows: ["K-1"], count: "1 of 3 events matches" },
      { ...activityCases, query: "vi@", rows: ["Invited vi@example.com"], count: "1 of 3 events matches" },
      { ...activityCases, query: "system", rows: ["Release Publish"], count: "1 of 3 events matches" },
      { ...activityCases, query: "2.5.0", rows: ["Release Publish"], count: "1 of 3 events matches" },
    ])
  })
})
