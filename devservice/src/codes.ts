// Six-digit codes sent by mail (sign-up, e-mail change): kept as digests, with an expiry and a count
// of wrong guesses.
import { badRequest } from "./http.ts"
import { digest, sameDigest, sixDigitCode } from "./security.ts"
import type { Store } from "./store.ts"
import { text } from "./values.ts"

export interface CodeRecord {
  digest: string
  expires_at: number
  attempts: number
}

export function issueCode(store: Store, to: string, purpose: string, subject: string, intro: string): CodeRecord {
  const code = sixDigitCode()
  const minutes = Math.round(store.codeTtlMs / 60_000)
  store.send(to, purpose, subject, `${intro}\n\nYour code is ${code}. It expires in ${minutes} minutes.`, code)
  return { digest: digest(code), expires_at: store.now() + store.codeTtlMs, attempts: 0 }
}

// Wrong guesses count against the code; once used up the code is dead and a new one must be sent.
export function checkCode(store: Store, record: CodeRecord | null, code: unknown): void {
  if (!record) throw badRequest("No code is waiting for this address. Request a new one.")
  if (store.now() > record.expires_at) throw badRequest("This code has expired. Request a new one.")
  if (record.attempts >= store.maxCodeAttempts) throw badRequest("Too many attempts. Request a new code.")
  const typed = text(code)
  if (!/^\d{6}$/.test(typed) || !sameDigest(typed, record.digest)) {
    record.attempts += 1
    throw badRequest("That code is not correct.")
  }
}
