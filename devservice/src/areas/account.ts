// The signed-in user's account record and the two-sided e-mail change (a code to each address).
import { userRoute, type Area, type UserCall } from "../area.ts"
import { checkCode, issueCode, type CodeRecord } from "../codes.ts"
import { badRequest, conflict } from "../http.ts"
import type { AccountRecord, Store } from "../store.ts"
import { EMAIL_PATTERN, normalEmail, type Json } from "../values.ts"

export interface AccountChange {
  new_email: string
  requested_at: string
  current: CodeRecord | null
  new: CodeRecord | null
  current_confirmed: boolean
  new_confirmed: boolean
}

type Side = "current" | "new"

export function accountView(account: AccountRecord): Json {
  const change = account.email_change
  return {
    id: account.id,
    email: account.email,
    username: account.username,
    display_name: account.display_name,
    email_verified: account.email_verified,
    created_at: account.created_at,
    email_change: {
      pending: Boolean(change),
      new_email: change?.new_email ?? "",
      current_confirmed: change?.current_confirmed ?? false,
      new_confirmed: change?.new_confirmed ?? false,
    },
    pending_email: change?.new_email ?? "",
    pending_email_old_verified: change?.current_confirmed ?? false,
    pending_email_new_verified: change?.new_confirmed ?? false,
  }
}

function changeCode(store: Store, to: string, side: Side, newEmail: string): CodeRecord {
  return side === "current"
    ? issueCode(store, to, "email_change_current", "Confirm your Corvane email change", `You asked to move your account to ${newEmail}.`)
    : issueCode(store, to, "email_change_new", "Confirm your new Corvane email", "Confirm this address for your Corvane account.")
}

function pendingChange(account: AccountRecord): AccountChange {
  if (!account.email_change) throw conflict("No email change is pending.")
  return account.email_change
}

function requestChange({ store, user, body }: UserCall): Json {
  const newEmail = normalEmail(body.new_email)
  if (!EMAIL_PATTERN.test(newEmail) || newEmail.length > 254) throw badRequest("Enter a valid email address.")
  if (newEmail === user.email) throw badRequest("That is already your email address.")
  if (store.accountByEmail(newEmail)) throw conflict("That email address is already in use.")
  user.email_change = {
    new_email: newEmail,
    requested_at: store.stamp(),
    current: changeCode(store, user.email, "current", newEmail),
    new: changeCode(store, newEmail, "new", newEmail),
    current_confirmed: false,
    new_confirmed: false,
  }
  return { message: "Verification codes sent.", account: accountView(user) }
}

function resendChange({ store, user, body }: UserCall): Json {
  const change = pendingChange(user)
  const target = body.target
  if (target !== "current" && target !== "new" && target !== "both") {
    throw badRequest('Choose which code to resend: "current", "new" or "both".')
  }
  const sides: Side[] = target === "both" ? ["current", "new"] : [target]
  const open = sides.filter((side) => !change[`${side}_confirmed`])
  if (!open.length) {
    throw conflict(
      target === "current" ? "Your current email is already confirmed."
      : target === "new" ? "Your new email is already confirmed."
      : "Both addresses are already confirmed.",
    )
  }
  for (const side of open) {
    change[side] = changeCode(store, side === "current" ? user.email : change.new_email, side, change.new_email)
  }
  return {
    message: open.length > 1 ? "Verification codes sent." : "Verification code sent.",
    account: accountView(user),
  }
}

function verifyChange({ store, user, body }: UserCall, side: Side): Json {
  const change = pendingChange(user)
  if (change[`${side}_confirmed`]) {
    throw conflict(side === "current" ? "Your current email is already confirmed." : "Your new email is already confirmed.")
  }
  checkCode(store, user, side === "current" ? "email_change_current" : "email_change_new", change[side], body.code)
  change[`${side}_confirmed`] = true
  change[side] = null
  let message = side === "current" ? "Current email confirmed." : "New email confirmed."
  if (change.current_confirmed && change.new_confirmed) {
    // Someone may have taken the address while the change waited.
    if (store.accountByEmail(change.new_email)) {
      user.email_change = null
      throw conflict("That email address is already in use. The change was cancelled.")
    }
    user.email = change.new_email
    user.email_verified = true
    user.email_change = null
    message = `Email changed to ${user.email}.`
  }
  return { message, account: accountView(user) }
}

function cancelChange({ user }: UserCall): Json {
  pendingChange(user)
  user.email_change = null
  return { message: "Pending email change cancelled.", account: accountView(user) }
}

export const accountArea: Area = {
  name: "account",
  routes: [
    userRoute("GET", "/account", ({ user }) => ({ account: accountView(user) })),
    userRoute("POST", "/account/email-change/request", requestChange),
    userRoute("POST", "/account/email-change/resend", resendChange),
    userRoute("POST", "/account/email-change/verify-old", (call) => verifyChange(call, "current")),
    userRoute("POST", "/account/email-change/verify-new", (call) => verifyChange(call, "new")),
    userRoute("POST", "/account/email-change/cancel", cancelChange),
  ],
}
