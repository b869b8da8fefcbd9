// The approval queue on its own: who may decide, and that a decision happens once.
import assert from "node:assert/strict"
import { describe, test } from "node:test"
import { decide, needsApproval, newRequest, type Actor } from "../src/areas/approvals.ts"

const owner: Actor = { account_id: "acc_owner", email: "owner@x.test", isOwner: true, permissions: {} }
const admin: Actor = { account_id: "acc_admin", email: "admin@x.test", isOwner: false, permissions: { approve_destructive_actions: true } }
const editor: Actor = { account_id: "acc_editor", email: "editor@x.test", isOwner: false, permissions: { manage_members: true } }
const viewer: Actor = { account_id: "acc_viewer", email: "viewer@x.test", isOwner: false, permissions: { view_team: true } }

function request(requester: Actor, required_role: "owner" | "admin" = "admin") {
  return newRequest(
    { id: "apr_1", action_type: "member_remove", required_role, subject_type: "member", subject_key: "x@x.test", payload: {}, created_at: "t0" },
    requester,
  )
}

describe("approval rules", () => {
  test("only people without approval power are queued", () => {
    assert.deepEqual([owner, admin, editor, viewer].map(needsApproval), [false, false, true, true])
  })

  test("the same request applies once however often it is approved", () => {
    const queued = request(editor)
    let applied = 0
    decide(queued, owner, "approve", "fine", "t1", () => applied++)
    assert.throws(() => decide(queued, owner, "approve", "", "t2", () => applied++), (e: any) => e.status === 409)
    assert.throws(() => decide(queued, admin, "reject", "", "t2", () => applied++), /already approved/)
    assert.equal(applied, 1)
    assert.deepEqual([queued.status, queued.approved_by_email, queued.approval_note, queued.decided_at], ["approved", owner.email, "fine", "t1"])
  })

  test("refusals leave the request pending and nothing applied", () => {
    const cases: [string, Actor, "owner" | "admin", Actor, number][] = [
      ["self-approval", admin, "admin", admin, 403],
      ["viewer", editor, "admin", viewer, 403],
      ["manage_members alone", viewer, "admin", editor, 403],
      ["owner-only request, admin reviewer", editor, "owner", admin, 403],
    ]
    for (const [name, requester, role, reviewer, status] of cases) {
      const queued = request(requester, role)
      let applied = 0
      assert.throws(() => decide(queued, reviewer, "approve", "", "t1", () => applied++), (e: any) => e.status === status, name)
      assert.equal(queued.status, "pending", name)
      assert.equal(applied, 0, name)
    }
  })

  test("a change that can no longer be made keeps the request open; rejecting applies nothing", () => {
    const queued = request(editor)
    assert.throws(() => decide(queued, owner, "approve", "", "t1", () => { throw new Error("member gone") }), /member gone/)
    assert.equal(queued.status, "pending")
    let applied = 0
    decide(queued, admin, "reject", "not now", "t2", () => applied++)
    assert.deepEqual([queued.status, applied, queued.approval_note], ["rejected", 0, "not now"])
  })
})
