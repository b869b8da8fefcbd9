// Team changes over HTTP: invites and accepting them, role changes and removals that wait for
// approval when the person asking may not approve, and the review of the queue.
import assert from "node:assert/strict"
import { afterEach, beforeEach, describe, test } from "node:test"
import type { Fixture } from "../src/store.ts"
import { startService, type TestService } from "./helpers.ts"

const seed: Fixture = {
  accounts: [
    { id: "acct_owner", email: "owner@example.test", username: "owner" },
    { id: "acct_admin", email: "admin@example.test", username: "admin" },
    { id: "acct_boss", email: "boss@example.test", username: "boss" },
    { id: "acct_viewer", email: "viewer@example.test", username: "viewer" },
    { id: "acct_editor", email: "editor@example.test", username: "editor" },
    { id: "acct_new", email: "new@example.test", username: "newbie" },
    { id: "acct_unverified", email: "late@example.test", username: "late" },
  ],
  apps: [
    {
      id: "app_t",
      name: "Team App",
      use_case: "website",
      owner_id: "acct_owner",
      members: [
        { account_id: "acct_admin", role: "admin" },
        { account_id: "acct_boss", role: "admin" },
        { account_id: "acct_viewer", role: "viewer" },
        { account_id: "acct_editor", role: "editor" },
      ],
      keys: [{ id: "key_1", key: "T-ONE", first_hwid: "HW-1" }],
    },
  ],
}

describe("team, invites and approvals", () => {
  let service: TestService
  const tokens: Record<string, string> = {}
  // The admin works without approval power; "boss" is an admin who keeps it.
  beforeEach(async () => {
    service = await startService({}, {}, seed)
    for (const who of ["owner", "admin", "boss", "viewer", "editor", "newbie", "late"]) tokens[who] = await service.signIn(who)
    const admin = service.state.apps[0].members.find((m) => m.account_id === "acct_admin")!
    admin.permissions = { ...admin.permissions, approve_destructive_actions: false }
  })
  afterEach(() => service.close())

  const post = (path: string, who: string, body: unknown = {}) => service.call("POST", `/apps/app_t${path}`, { token: tokens[who], body })
  const team = async (who = "owner") => (await service.call("GET", "/apps/app_t/workspace-ops", { token: tokens[who] })).body.team
  const memberId = async (email: string) => (await team()).members.find((m: any) => m.email === email).id

  test("a role change or removal by someone without approval power waits, and applies once when approved", async () => {
    const viewerId = await memberId("viewer@example.test")
    const queued = await post(`/members/${viewerId}/remove`, "admin")
    assert.equal(queued.status, 200, JSON.stringify(queued.body))
    assert.equal(queued.body.deferred, true)
    assert.ok((await team()).members.some((m: any) => m.email === "viewer@example.test"), "still a member while it waits")
    assert.equal((await post(`/members/${viewerId}/remove`, "admin")).status, 409, "the same change is not queued twice")

    const request = (await team()).approvals.find((a: any) => a.status === "pending")
    assert.deepEqual(
      [request.action_type, request.requested_by_email, request.required_role, request.subject_key],
      ["member_remove", "admin@example.test", "admin", "viewer@example.test"],
    )
    const path = `/team/approvals/${request.id}`
    const refusals: [string, string, number][] = [
      ["approve", "admin", 403], // asked for it, and has no approval power
      ["approve", "viewer", 403],
      ["approve", "editor", 403],
      ["reject", "viewer", 403],
    ]
    for (const [decision, who, status] of refusals) {
      assert.equal((await post(`${path}/${decision}`, who, { note: "" })).status, status, `${who} ${decision}`)
    }
    const approved = await post(`${path}/approve`, "owner", { note: "Left the company." })
    assert.equal(approved.status, 200, JSON.stringify(approved.body))
    assert.equal(approved.body.message, "Approved. viewer@example.test was removed from the team.")
    const twice = await post(`${path}/approve`, "boss", { note: "" })
    assert.deepEqual([twice.status, twice.body.message], [409, "This request was already approved."])
    assert.equal((await post(`${path}/reject`, "owner")).status, 409)

    const after = await team()
    assert.equal(after.members.filter((m: any) => m.email === "viewer@example.test").length, 0)
    const reviewed = after.approvals.find((a: any) => a.id === request.id)
    assert.deepEqual([reviewed.status, reviewed.approved_by_email, reviewed.approval_note], ["approved", "owner@example.test", "Left the company."])
    const actions = after.activity.map((a: any) => a.action)
    assert.equal(actions.filter((a: string) => a === "member_remove").length, 1)
    assert.ok(actions.includes("approval_requested") && actions.includes("approval_approved"))
  })

  test("people with approval power change at once; a rejected request changes nothing", async () => {
    const editorId = await memberId("editor@example.test")
    const direct = await post(`/members/${editorId}/role`, "boss", { role: "viewer" })
    assert.deepEqual([direct.status, direct.body.deferred], [200, false])
    assert.equal((await team()).members.find((m: any) => m.id === editorId).role, "viewer")

    const queued = await post(`/members/${editorId}/role`, "admin", { role: "support_only" })
    assert.equal(queued.body.deferred, true)
    const request = (await team()).approvals.find((a: any) => a.status === "pending")
    assert.equal(request.subject_key, "editor@example.test → Support Only")
    const rejected = await post(`/team/approvals/${request.id}/reject`, "boss", { note: "No." })
    assert.equal(rejected.status, 200)
    const record = await team()
    assert.equal(record.members.find((m: any) => m.id === editorId).role, "viewer")
    assert.equal(record.approvals.find((a: any) => a.id === request.id).status, "rejected")
  })

  test("changes touching an admin wait for the owner alone", async () => {
    const bossId = await memberId("boss@example.test")
    assert.equal((await post(`/members/${bossId}/role`, "admin", { role: "viewer" })).body.deferred, true)
    const request = (await team()).approvals.find((a: any) => a.status === "pending")
    assert.equal(request.required_role, "owner")
    const adminId = await memberId("admin@example.test")
    assert.equal((await post(`/team/approvals/${request.id}/approve`, "boss")).status, 403, "the subject may not decide")
    assert.equal((await post(`/members/${adminId}/remove`, "admin")).status, 403, "nobody changes their own access")
    assert.equal((await post(`/members/acct_owner/remove`, "owner")).status, 403)
  })

  test("destructive key actions wait for approval and answer deferred; resume does not", async () => {
    const queued = await post("/keys/key_1/reset-hwid", "admin")
    assert.deepEqual([queued.status, queued.body.deferred, queued.body.message], [200, true, "Resetting this key's hardware binding is waiting for approval."])
    assert.equal(service.state.apps[0].keys[0].first_hwid, "HW-1")
    const request = (await team()).approvals.find((a: any) => a.status === "pending")
    assert.equal((await post(`/team/approvals/${request.id}/approve`, "boss")).status, 200)
    assert.equal(service.state.apps[0].keys[0].first_hwid, null)

    // A change that would be refused is refused at once instead of queued.
    service.state.apps[0].keys[0].revoked = true
    assert.equal((await post("/keys/key_1/revoke", "admin")).status, 409)
    const owner = await post("/keys/key_1/pause", "owner")
    assert.equal(owner.status, 409)
  })

  test("invites: presets, refusals, tokens only for managers, and accepting", async () => {
    const invited = await post("/members", "owner", { email: "New@Example.test", role: "editor", permissions: { view_keys: true, manage_flags: true } })
    assert.equal(invited.status, 200, JSON.stringify(invited.body))
    assert.equal(invited.body.message, "Invited new@example.test as Editor.")
    let record = await team()
    const pending = record.invites[0]
    assert.deepEqual([pending.email, pending.role, pending.pending, pending.permissions.manage_flags, pending.permissions.edit_app], ["new@example.test", "editor", true, true, false])
    assert.ok(pending.token.startsWith("inv_"))
    const seenByViewer = (await team("viewer")).invites[0]
    assert.equal(seenByViewer?.token ?? "", "")

    const refusals: [string, unknown, number, string][] = [
      ["viewer", { email: "x@example.test", role: "viewer" }, 403, "Only admins and owners can invite or edit teammates."],
      ["owner", { email: "", role: "viewer" }, 400, "Enter the teammate's email address."],
      ["owner", { email: "nope", role: "viewer" }, 400, "Enter a valid email address."],
      ["owner", { email: "x@example.test", role: "owner" }, 400, "Role must be one of viewer, support_only, billing_only, editor, admin."],
      ["owner", { email: "new@example.test", role: "viewer" }, 409, "new@example.test already has a pending invite."],
      ["owner", { email: "editor@example.test", role: "viewer" }, 409, "editor@example.test is already on this team."],
      ["owner", { email: "owner@example.test", role: "viewer" }, 409, "That account owns the app."],
      ["admin", { email: "x@example.test", role: "viewer", permissions: { approve_destructive_actions: true } }, 403, "You can only grant permissions you hold yourself."],
    ]
    for (const [who, body, status, message] of refusals) {
      const reply = await post("/members", who, body)
      assert.deepEqual([reply.status, reply.body.message], [status, message], JSON.stringify(body))
    }

    assert.equal((await post(`/team/invites/${pending.id}/role`, "owner", { role: "support_only" })).status, 200)
    const mail = await service.call("GET", "/__dev/mailbox?email=new@example.test")
    assert.ok(mail.body.messages.at(-1).text.includes(pending.token))
    const accept = (who: string, token: string) => service.call("POST", "/team/invites/accept", { token: tokens[who], body: { token } })
    assert.equal((await accept("viewer", pending.token)).status, 404, "the invite names another address")
    assert.equal((await accept("newbie", "inv_wrong")).status, 404)
    const joined = await accept("newbie", pending.token)
    assert.equal(joined.status, 200, JSON.stringify(joined.body))
    assert.equal((await accept("newbie", pending.token)).status, 409)
    record = await team()
    const member = record.members.find((m: any) => m.email === "new@example.test")
    assert.equal(member.role, "support_only")
    assert.deepEqual([record.invites[0].pending, record.invites[0].token], [false, ""])
    assert.equal((await post(`/team/invites/${pending.id}/role`, "owner", { role: "viewer" })).status, 409)
    assert.equal((await post(`/team/invites/${pending.id}/remove`, "owner")).status, 200)
    assert.equal((await team()).invites.length, 0)

    await post("/members", "owner", { email: "late@example.test", role: "viewer" })
    const late = (await team()).invites[0]
    service.state.accountById("acct_unverified")!.email_verified = false
    assert.equal((await accept("late", late.token)).status, 403, "an unverified address cannot accept")
  })
})
