// The approval queue: destructive changes asked for by someone without approval power wait here
// until a reviewer decides. Approving applies the queued change once; rejecting drops it.
import { badRequest, conflict, forbidden } from "../http.ts"

type Json = Record<string, unknown>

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
