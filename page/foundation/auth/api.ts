// Sign-in, registration, verification and password reset. None of these carries a token: the vault's
// (empty) one is used, and the answer's session material is captured on the way back.
import { apiRequest } from "../api"
import { asRecord, isPlainObject, nonEmptyText, readReply, type ServiceReply } from "../records"
import { product } from "../product"
import type { Account } from "../types"

// The name this program gives the service for the device it signs in from.
const DEVICE_NAME = product.name

export interface SignedIn extends ServiceReply {
  token: string
  account: Account | null
}

export interface LoginAnswer extends SignedIn {
  // The account must verify its address first; a code has been sent to `email` (null when not named).
  requires_verification: boolean
  email: string | null
}

function signedIn(body: unknown): SignedIn {
  const record = asRecord(body)
  return {
    ...readReply(body),
    token: typeof record.token === "string" ? record.token : "",
    account: isPlainObject(record.account) ? (record.account as Account) : null,
  }
}

export async function login(identifier: string, password: string): Promise<LoginAnswer> {
  const body = await apiRequest("/auth/login", { method: "POST", body: { identifier, password, device_name: DEVICE_NAME } })
  const record = asRecord(body)
  return { ...signedIn(body), requires_verification: record.requires_verification === true, email: nonEmptyText(record.email) }
}

export interface RegisterForm {
  email: string
  username: string
  password: string
  agree: boolean
}

// Answers with the address the verification code went to (null when not named).
export async function register(form: RegisterForm): Promise<ServiceReply & { email: string | null }> {
  const body = await apiRequest("/auth/register", {
    method: "POST",
    body: { email: form.email, username: form.username, password: form.password, agree_tos: form.agree, device_name: DEVICE_NAME },
  })
  return { ...readReply(body), email: nonEmptyText(asRecord(body).email) }
}

export async function verifyCode(email: string, code: string): Promise<SignedIn> {
  return signedIn(await apiRequest("/auth/verify-code", { method: "POST", body: { email, code, device_name: DEVICE_NAME } }))
}

export async function resendCode(email: string): Promise<ServiceReply> {
  return readReply(await apiRequest("/auth/verify-code/resend", { method: "POST", body: { email } }))
}

export async function forgotPassword(email: string): Promise<ServiceReply> {
  return readReply(await apiRequest("/auth/forgot", { method: "POST", body: { email } }))
}
