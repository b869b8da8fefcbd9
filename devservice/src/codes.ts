// Six-digit codes sent by mail (sign-up, e-mail change): kept as digests, with an expiry. Wrong
// guesses count per account and purpose, whatever code they were aimed at, so asking for a new code
// never buys more guesses.
import { badRequest } from "./http.ts"
import { clearAttempts, countAttempt, minutesText, waitFor } from "./limits.ts"
import { digest, sameDigest, sixDigitCode } from "./security.ts"
import type { AccountRecord, Store } from "./store.ts"
import { text } from "./values.ts"

export interface CodeRecord {
  digest: string
  expires_at: number
}

export function issueCode(store: Store, to: string, purpose: string, subject: string, intro: string): CodeRecord {
  const code = sixDigitCode()
  const minutes = Math.round(store.codeTtlMs / 60_000)
  store.send(to, purpose, subject, `${intro}\n\nYour code is ${code}. It expires in ${minutes} minutes.`, code)
  return { digest: digest(code), expires_at: store.now() + store.codeTtlMs }
}

export function checkCode(store: Store, account: AccountRecord, purpose: string, record: CodeRecord | null, code: unknown): void {
  const subject = `code:${account.id}:${purpose}`
  const wait = waitFor(store, subject, store.limits.code)
  if (wait) throw badRequest(`Too many attempts. Try again in ${minutesText(wait)}.`)
  if (!record) throw badRequest("No code is waiting for this address. Request a new one.")
  if (store.now() > record.expires_at) throw badRequest("This code has expired. Request a new one.")
  const typed = text(code)
  if (!/^\d{6}$/.test(typed) || !sameDigest(typed, record.digest)) {
    countAttempt(store, subject, store.limits.code)
    throw badRequest("That code is not correct.")
  }
  clearAttempts(store, subject)
}
