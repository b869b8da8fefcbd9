// The texts an operation's notices show.
import { asRecord, nonEmptyText } from "./records"

// The text a success notice shows: the service's own message, else the operation's fixed text.
export function messageOr(body: unknown, fallback: string): string {
  return nonEmptyText(asRecord(body).message) ?? fallback
}

// The text a view shows for a failure: an error object's message, else the view's own fallback
// (host failures arrive as plain texts and get the fallback).
export function failureText(failure: unknown, fallback: string): string {
  if (failure instanceof Error && failure.message) return failure.message
  return fallback
}
