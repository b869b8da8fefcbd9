// Limits on guessing: attempts are counted per subject (an account and what the code is for, an
// account's sign-in, a caller's address) over a window; a subject that used up its attempts is
// refused until its window ends. The counts live in the store, so a restart does not reset them.
import type { Store } from "./store.ts"

export interface Limit {
  max: number
  windowMs: number
}

export interface AttemptCount {
  count: number
  // End of the window that began with the first counted attempt.
  until: number
}

function current(store: Store, subject: string): AttemptCount | undefined {
  const entry = store.attempts[subject]
  if (entry && store.now() >= entry.until) {
    delete store.attempts[subject]
    return undefined
  }
  return entry
}

// How long until the subject may try again; 0 when it may now.
export function waitFor(store: Store, subject: string, limit: Limit): number {
  const entry = current(store, subject)
  return entry && entry.count >= limit.max ? entry.until - store.now() : 0
}

export function countAttempt(store: Store, subject: string, limit: Limit): void {
  const now = store.now()
  for (const [key, entry] of Object.entries(store.attempts)) if (now >= entry.until) delete store.attempts[key]
  const entry = (store.attempts[subject] ??= { count: 0, until: now + limit.windowMs })
  entry.count += 1
}

// An attempt that was counted before its outcome was known, and turned out fine.
export function uncountAttempt(store: Store, subject: string): void {
  const entry = current(store, subject)
  if (entry) entry.count = Math.max(0, entry.count - 1)
}

export function clearAttempts(store: Store, subject: string): void {
  delete store.attempts[subject]
}

export function minutesText(ms: number): string {
  const minutes = Math.max(1, Math.ceil(ms / 60_000))
  return `${minutes} minute${minutes === 1 ? "" : "s"}`
}
