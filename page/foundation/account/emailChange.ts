// The service reports a pending e-mail change in one of two shapes: an `email_change` object, or
// the flat `pending_email*` fields. The view reads both through this one function.

import { asRecord, nonEmptyText } from "../records"

export interface EmailChangeState {
  pending: boolean
  new_email: string | null
  current_confirmed: boolean
  new_confirmed: boolean
}

export type ResendTarget = "current" | "new" | "both"


export function emailChangeState(account: unknown): EmailChangeState {
  const flat = asRecord(account)
  const change = asRecord(flat.email_change)
  const pendingEmail = nonEmptyText(flat.pending_email)
  return {
    pending: change.pending === true || pendingEmail !== null,
    new_email: nonEmptyText(change.new_email) ?? pendingEmail,
    current_confirmed: change.current_confirmed === true || flat.pending_email_old_verified === true,
    new_confirmed: change.new_confirmed === true || flat.pending_email_new_verified === true,
  }
}

// The values whose change resets the view's fields: the address itself and the pending address in
// either shape. A missing member and an empty one count as the same, so an account reload that merely
// adds the empty change fields does not wipe what the user is typing.
export function emailChangeResetKey(account: unknown): string {
  const flat = asRecord(account)
  return JSON.stringify([flat.email, flat.pending_email, asRecord(flat.email_change).new_email].map((v) => nonEmptyText(v) ?? ""))
}
