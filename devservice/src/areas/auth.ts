// Registration, the sign-up code, sign-in and sign-out, and "/me", which confirms a stored session.
import { publicRoute, userRoute, type Area, type Call, type UserCall } from "../area.ts"
import { checkCode, issueCode, type CodeRecord } from "../codes.ts"
import { badRequest, conflict, tooManyRequests, unauthorized } from "../http.ts"
import { clearAttempts, countAttempt, minutesText, uncountAttempt, waitFor } from "../limits.ts"
import { digest, hashPassword, newDeviceId, newId, newToken, signEntitlement, verifyPassword } from "../security.ts"
import type { AccountRecord, Store } from "../store.ts"
import { EMAIL_PATTERN, normalEmail, text, type Json } from "../values.ts"
import { accountView } from "./account.ts"

const USERNAME_PATTERN = /^[A-Za-z0-9_.-]{3,32}$/

let dummy: Promise<string> | undefined
function dummyHash(): Promise<string> {
  dummy ??= hashPassword("no-such-account")
  return dummy
}

function verificationCode(store: Store, email: string): CodeRecord {
  return issueCode(store, email, "verify_email", "Confirm your Corvane account", "Confirm your e-mail address to finish signing up.")
}

async function register({ store, body }: Call): Promise<Json> {
  const email = normalEmail(body.email)
  const username = text(body.username)
  const password = typeof body.password === "string" ? body.password : ""
  if (!EMAIL_PATTERN.test(email) || email.length > 254) throw badRequest("Enter a valid email address.")
  if (!USERNAME_PATTERN.test(username)) {
    throw badRequest("Username must be 3 to 32 letters, digits, dots, dashes or underscores.")
  }
  if (password.length < 8) throw badRequest("Password must be at least 8 characters.")
  if (password.length > 200) throw badRequest("Password must be at most 200 characters.")
  if (body.agree_tos !== true) throw badRequest("You must accept the Terms of Service.")
  // Hashed before the checks below, so no other registration can slip in between them and the push.
  const passwordHash = await hashPassword(password)
  if (store.accountByEmail(email)) throw conflict("An account with this email already exists.")
  if (store.accountByIdentifier(username)) throw conflict("That username is taken.")
  const account: AccountRecord = {
    id: newId("acct_"),
    email,
    username,
    display_name: username,
    password_hash: passwordHash,
    email_verified: false,
    created_at: store.stamp(),
    verification: null,
    email_change: null,
  }
  account.verification = verificationCode(store, email)
  store.accounts.push(account)
  return { email, message: "Account created. Check your email for the verification code." }
}

async function verifyCode(call: Call): Promise<Json> {
  const { store, body } = call
  const account = store.accountByEmail(normalEmail(body.email))
  if (!account) throw badRequest("No code is waiting for this address. Request a new one.")
  if (account.email_verified) throw conflict("This email is already verified. Sign in instead.")
  checkCode(store, account, "verify_email", account.verification, body.code)
  account.email_verified = true
  account.verification = null
  return { message: "Email verified.", ...(await openSession(call, account)) }
}

// Answers the same whether or not the address has an account waiting, so it reveals nothing.
function resendVerification({ store, body }: Call): Json {
  const email = normalEmail(body.email)
  if (!EMAIL_PATTERN.test(email)) throw badRequest("Enter a valid email address.")
  const account = store.accountByEmail(email)
  if (account && !account.email_verified) account.verification = verificationCode(store, email)
  return { message: "If that address is waiting for verification, a new code is on its way." }
}

// Sign-in attempts are counted per account and per caller address before the password is checked
// (so parallel guesses count too) and taken back when it was right. Unknown names are counted like
// accounts, so a refusal says nothing about whether the account exists.
async function login(call: Call): Promise<Json> {
  const { store, body, ip } = call
  const identifier = text(body.identifier)
  const password = typeof body.password === "string" ? body.password : ""
  if (!identifier || !password) throw badRequest("Enter your email or username and your password.")
  const account = store.accountByIdentifier(identifier)
  const subjects = [
    { subject: `login:account:${account?.id ?? identifier.toLowerCase()}`, limit: store.limits.loginAccount },
    { subject: `login:address:${ip}`, limit: store.limits.loginAddress },
  ]
  const wait = Math.max(...subjects.map(({ subject, limit }) => waitFor(store, subject, limit)))
  if (wait) throw tooManyRequests(`Too many sign-in attempts. Try again in ${minutesText(wait)}.`, wait)
  for (const { subject, limit } of subjects) countAttempt(store, subject, limit)
  // Check a hash even for unknown names so both failures take the same time.
  const ok = await verifyPassword(password, account?.password_hash ?? (await dummyHash()))
  if (!account || !ok) throw unauthorized("Invalid email, username or password.")
  for (const { subject } of subjects) uncountAttempt(store, subject)
  clearAttempts(store, subjects[0].subject)
  if (!account.email_verified) {
    account.verification = verificationCode(store, account.email)
    return {
      requires_verification: true,
      email: account.email,
      message: "Confirm your email first. We sent you a new verification code.",
    }
  }
  return { message: "Signed in.", ...(await openSession(call, account)) }
}

function forgot({ store, body }: Call): Json {
  const email = normalEmail(body.email)
  if (!EMAIL_PATTERN.test(email)) throw badRequest("Enter a valid email address.")
  if (store.accountByEmail(email)) {
    store.send(
      email,
      "password_reset",
      "Reset your Corvane password",
      "Someone asked to reset the password of this account. The reset page belongs to the hosted service; " +
        "this development service only records the message.",
    )
  }
  return { message: "If that account exists, we sent a reset link." }
}

async function openSession({ store, device, body }: Call, account: AccountRecord): Promise<Json> {
  const token = newToken("cvt_")
  // Keep the page's device id when it sent a sane one; otherwise assign one.
  const deviceId = /^[A-Za-z0-9_-]{1,64}$/.test(device) ? device : newDeviceId()
  store.pruneSessions()
  store.sessions.push({
    token_digest: digest(token),
    account_id: account.id,
    device_id: deviceId,
    device_name: text(body.device_name).slice(0, 80),
    created_at: store.stamp(),
    expires_at: store.now() + store.sessionTtlMs,
  })
  return { token, ...(await sessionMaterial(store, account, deviceId)) }
}

async function sessionMaterial(store: Store, account: AccountRecord, deviceId: string): Promise<Json> {
  const entitlement = await signEntitlement(store.signingKey, {
    sub: account.id,
    email: account.email,
    ttlSeconds: store.entitlementTtlSeconds,
  })
  return {
    account: accountView(account),
    entitlement,
    security: { public_key_pem: store.publicKeyPem },
    session: { device_id: deviceId },
  }
}

function logout({ store, session }: UserCall): Json {
  store.sessions = store.sessions.filter((s) => s !== session)
  return { message: "Signed out." }
}

export const authArea: Area = {
  name: "auth",
  routes: [
    publicRoute("POST", "/auth/register", register, 201),
    publicRoute("POST", "/auth/verify-code", verifyCode),
    publicRoute("POST", "/auth/verify-code/resend", resendVerification),
    publicRoute("POST", "/auth/login", login),
    publicRoute("POST", "/auth/forgot", forgot),
    userRoute("POST", "/auth/logout", logout),
    userRoute("GET", "/me", ({ store, user, session }) => sessionMaterial(store, user, session.device_id)),
  ],
}
