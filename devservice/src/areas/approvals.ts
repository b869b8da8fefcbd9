// The approval queue: destructive changes asked for by someone without approval power wait here
// until a reviewer decides. Approving applies the queued change once; rejecting drops it.
import { recordLog } from "../access.ts"
import { appRoute, type AppCall } from "../area.ts"
import { badRequest, conflict, forbidden, notFound } from "../http.ts"
import { roleLabel } from "../permissions.ts"
import { newId } from "../security.ts"
import type { Json } from "../values.ts"

export const destructiveActionCodes = [
  "key_revoke", "key_pause", "key_reset_hwid", "key_reset_ip",
  "member_remove", "member_role_change", "portal_reset_hwid", "portal_revoke_sessions",
] as const
export type DestructiveAction = (typeof destructiveActionCodes)[number]

export type ApprovalStatus = "pending" | "approved" | "rejected"

export interface ApprovalRequest {
  id: string
  action_type: DestructiveAction
  status: ApprovalStatus
  // "owner" when only the owner may decide (changes that touch an admin), else "admin".
  required_role: "owner" | "admin"
  requested_by_id: string
  requested_by_email: string
  approved_by_email: string
  created_at: string
  decided_at: string
  subject_type: string
  subject_key: string
  approval_note: string
  // What applying needs (a member id and role, a key id); never shown.
  payload: Json
}

// The person acting, as the access rules see them.
export interface Actor {
  account_id: string
  email: string
  isOwner: boolean
  permissions: Record<string, boolean>
}

export function mayApprove(actor: Actor): boolean {
  return actor.isOwner || actor.permissions.approve_destructive_actions === true
}

// A destructive change goes through the queue unless the owner or an approver asks for it.
export function needsApproval(actor: Actor): boolean {
  return !mayApprove(actor)
}

export function newRequest(
  fields: Pick<ApprovalRequest, "id" | "action_type" | "required_role" | "subject_type" | "subject_key" | "payload" | "created_at">,
  requester: Actor,
): ApprovalRequest {
  return {
    ...fields,
    status: "pending",
    requested_by_id: requester.account_id,
    requested_by_email: requester.email,
    approved_by_email: "",
    decided_at: "",
    approval_note: "",
  }
}

export function readNote(value: unknown): string {
  if (value !== undefined && value !== null && typeof value !== "string") throw badRequest("Note must be text.")
  const note = (value ?? "").trim()
  if (note.length > 500) throw badRequest("Note must be at most 500 characters.")
  return note
}

// Applies a decision. `apply` runs only for an approval, before the request is marked, so a change
// that can no longer be made leaves the request pending for a rejection.
export function decide(
  request: ApprovalRequest,
  reviewer: Actor,
  decision: "approve" | "reject",
  note: string,
  at: string,
  apply: () => void,
): void {
  if (!mayApprove(reviewer)) throw forbidden("Your role cannot review approval requests.")
  if (request.required_role === "owner" && !reviewer.isOwner) throw forbidden("Only the app's owner can review this request.")
  if (request.status !== "pending") throw conflict(`This request was already ${request.status}.`)
  if (request.requested_by_id === reviewer.account_id) throw forbidden("You cannot review a request you made yourself.")
  if (decision === "approve") apply()
  request.status = decision === "approve" ? "approved" : "rejected"
  request.approved_by_email = reviewer.email
  request.approval_note = note
  request.decided_at = at
}

export function approvalView(request: ApprovalRequest): Json {
  return {
    id: request.id,
    action_type: request.action_type,
    status: request.status,
    required_role: request.required_role,
    requested_by_email: request.requested_by_email,
    approved_by_email: request.approved_by_email,
    created_at: request.created_at,
    decided_at: request.decided_at,
    subject_type: request.subject_type,
    subject_key: request.subject_key,
    approval_note: request.approval_note,
  }
}

// ---- the queue on an app --------------------------------------------------------------------------

// Applies an approved request in the reviewer's call and answers with what was done ("Removed …").
// Each area that queues an action type registers how to apply it.
export type Applier = (call: AppCall, request: ApprovalRequest) => string
const appliers = new Map<DestructiveAction, Applier>()

export function onApprove(action: DestructiveAction, apply: Applier): void {
  appliers.set(action, apply)
}

export function actorOf({ user, access }: Pick<AppCall, "user" | "access">): Actor {
  return { account_id: user.id, email: user.email, isOwner: access.isOwner, permissions: access.permissions }
}

export interface QueuedChange {
  action_type: DestructiveAction
  required_role: "owner" | "admin"
  subject_type: string
  subject_key: string
  payload: Json
}

// Puts the change on the app's queue instead of applying it; the answer says so with `deferred`.
export function queueForApproval(call: AppCall, change: QueuedChange, message: string): Json {
  const queue = call.app.team.approvals
  const same = JSON.stringify(change.payload)
  if (queue.some((r) => r.status === "pending" && r.action_type === change.action_type && JSON.stringify(r.payload) === same)) {
    throw conflict("The same change is already waiting for approval.")
  }
  const request = newRequest({ id: newId("apr_"), created_at: call.store.stamp(), ...change }, actorOf(call))
  queue.push(request)
  recordLog(call, {
    event: "approval_requested", category: "approvals", summary: `Asked for approval: ${roleLabel(change.action_type)}`,
    subject_type: change.subject_type, subject_key: change.subject_key,
  })
  return { message, deferred: true, approval: approvalView(request) }
}

function review(decision: "approve" | "reject") {
  return (call: AppCall): Json => {
    const request = call.app.team.approvals.find((r) => r.id === call.params.approvalId)
    if (!request) throw notFound("Approval request not found.")
    const note = readNote(call.body.note)
    let done = ""
    decide(request, actorOf(call), decision, note, call.store.stamp(), () => {
      const apply = appliers.get(request.action_type)
      if (!apply) throw conflict("This kind of request cannot be applied here; reject it instead.")
      done = apply(call, request)
    })
    recordLog(call, {
      event: decision === "approve" ? "approval_approved" : "approval_rejected", category: "approvals",
      summary: `${decision === "approve" ? "Approved" : "Rejected"} ${roleLabel(request.action_type)} asked by ${request.requested_by_email}`,
      subject_type: request.subject_type, subject_key: request.subject_key,
    })
    return {
      message: decision === "approve" ? `Approved. ${done}`.trim() : "Request rejected; nothing was changed.",
      approval: approvalView(request),
    }
  }
}

export const approvalRoutes = [
  appRoute("POST", "/apps/:id/team/approvals/:approvalId/approve", review("approve")),
  appRoute("POST", "/apps/:id/team/approvals/:approvalId/reject", review("reject")),
]
