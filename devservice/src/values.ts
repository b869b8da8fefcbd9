// Small readers of request values and the service's time format, shared by every area.
import { badRequest } from "./http.ts"

export type Json = Record<string, unknown>

export const EMAIL_PATTERN = /^[^\s@]+@[^\s@]+\.[^\s@]+$/

// Times are ISO 8601 in UTC to the second ("2026-12-01T09:30:00Z").
export function stamp(ms: number): string {
  return new Date(ms).toISOString().replace(/\.\d{3}Z$/, "Z")
}

// A request's text member, trimmed; anything that is not text reads as empty.
export function text(value: unknown): string {
  return typeof value === "string" ? value.trim() : ""
}

// An optional text member of a request body, trimmed: absent or null reads as empty.
export function optionalText(body: Json, member: string, label: string, max: number): string {
  const value = body[member]
  if (value !== undefined && value !== null && typeof value !== "string") throw badRequest(`${label} must be text.`)
  const result = text(value)
  if (result.length > max) throw badRequest(`${label} must be at most ${max} characters.`)
  return result
}

// An optional true/false member of a request body: absent or null keeps `fallback`.
export function booleanOr(body: Json, member: string, label: string, fallback: boolean): boolean {
  const value = body[member]
  if (value === undefined || value === null) return fallback
  if (typeof value !== "boolean") throw badRequest(`${label} must be true or false.`)
  return value
}

export function normalEmail(value: unknown): string {
  return text(value).toLowerCase()
}

export function isWholeIn(value: unknown, min: number, max: number): value is number {
  return typeof value === "number" && Number.isInteger(value) && value >= min && value <= max
}

// The same shape with nothing in it: lists empty, numbers 0, texts empty, flags false.
export function emptyLike(value: unknown): unknown {
  if (Array.isArray(value)) return []
  if (value && typeof value === "object") {
    return Object.fromEntries(Object.entries(value).map(([member, inner]) => [member, emptyLike(inner)]))
  }
  if (typeof value === "number") return 0
  if (typeof value === "string") return ""
  if (typeof value === "boolean") return false
  return value
}

export const newestFirst = (a: { created_at: string }, b: { created_at: string }) => b.created_at.localeCompare(a.created_at)

// An absolute http or https address with a host (what the service stores for links it hands out).
export function isWebAddress(value: string): boolean {
  try {
    const url = new URL(value)
    return (url.protocol === "http:" || url.protocol === "https:") && url.hostname !== ""
  } catch {
    return false
  }
}
