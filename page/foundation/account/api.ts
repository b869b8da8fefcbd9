// Requests about the signed-in user: the session check, the account, sign-out and the e-mail change.
import { apiRequest } from "../api"
import { asRecord, isPlainObject, readReply, type ServiceReply } from "../records"
import type { Account } from "../types"
import type { ResendTarget } from "./emailChange"

function accountOf(body: unknown): Account | null {
  const account = asRecord(body).account
  return isPlainObject(account) ? (account as Account) : null
}

// Confirms a stored token. An answer without an account is no confirmation.
export async function getMe(token: string): Promise<Account | null> {
  return accountOf(await apiRequest("/me", { token }))
}

// The current account, or null when the answer carries none.
export async function getAccount(token: string): Promise<Account | null> {
  return accountOf(await apiRequest("/account", { token }))
}

export async function logout(token: string): Promise<void> {
  await apiRequest("/auth/logout", { method: "POST", token })
}

// An e-mail change step's answer: its message and the account as it now stands (null when absent).
export interface AccountReply extends ServiceReply {
  account: Account | null
}

async function emailChangeStep(token: string, step: string, body?: unknown): Promise<AccountReply> {
  const reply = await apiRequest(`/account/email-change/${step}`, { method: "POST", token, body })
  return { ...readReply(reply), account: accountOf(reply) }
}

export const requestEmailChange = (token: string, newEmail: string) => emailChangeStep(token, "request", { new_email: newEmail })
export const resendEmailChangeCode = (token: string, target: ResendTarget) => emailChangeStep(token, "resend", { target })
export const verifyCurrentEmail = (token: string, code: string) => emailChangeStep(token, "verify-old", { code })
export const verifyNewEmail = (token: string, code: string) => emailChangeStep(token, "verify-new", { code })
export const cancelEmailChange = (token: string) => emailChangeStep(token, "cancel")
