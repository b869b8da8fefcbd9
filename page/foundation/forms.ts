// Form rules: the use cases offered for a new app, the text-to-value readers of the forms, and the
// one reading of number and date-time fields with their bounds and hints.
import { isPlainObject } from "./records"

export const appTypes = [
  { value: "website", label: "Website" },
  { value: "game", label: "Game" },
  { value: "launcher", label: "Launcher" },
  { value: "hybrid", label: "Hybrid" },
  { value: "api", label: "API / SaaS" },
  { value: "general", label: "General" },
] as const

export function blankToNull(text: string | null | undefined): string | null {
  const trimmed = String(text ?? "").trim()
  return trimmed === "" ? null : trimmed
}

export function parseJsonObject(text: string, errorMessage: string): Record<string, unknown> {
  if (text.trim() === "") return {}
  let parsed: unknown
  try {
    parsed = JSON.parse(text)
  } catch {
    throw new Error(errorMessage)
  }
  if (!isPlainObject(parsed)) throw new Error(errorMessage)
  return parsed
}

export function parseMetadataText(text: string): Record<string, string> {
  if (text.trim() === "") return {}
  try {
    const parsed: unknown = JSON.parse(text)
    if (isPlainObject(parsed)) return parsed as Record<string, string>
  } catch {
    // Not JSON: read it as key: value lines.
  }
  const result: Record<string, string> = {}
  for (const rawLine of text.split(/\r?\n/)) {
    const line = rawLine.trim()
    if (line === "") continue
    const colon = line.indexOf(":")
    if (colon < 0) throw new Error("Metadata must be JSON or one key: value pair per line.")
    const key = line.slice(0, colon).trim()
    const value = line.slice(colon + 1).trim()
    if (key === "" || value === "") throw new Error("Each metadata line must look like key: value.")
    result[key] = value
  }
  return result
}


// ---- numbers and bounds ------------------------------------------------------------------------

// The one reading of a whole-number field: an optional sign and digits, spaces around allowed.
// Anything else ("50%", "5-", "1e1", "0x10", "5.0", empty) is null; "-0" reads as 0.
export function readWhole(text: string): number | null {
  const trimmed = text.trim()
  if (!/^[+-]?\d+$/.test(trimmed)) return null
  const value = Number(trimmed)
  return value === 0 ? 0 : value
}

// A field's text as the body's number: empty gives the field's own default, anything else its reading.
// Only called once the bounds hold, so a text that does not read never gets here.
export function wholeOr<T extends number | null>(text: string, empty: T): number | T {
  return text.trim() === "" ? empty : (readWhole(text) ?? empty)
}

export interface WholeBound {
  kind: "whole"
  min: number
  max?: number
}

export interface DateTimeBound {
  kind: "datetime"
}

export type Bound = WholeBound | DateTimeBound

export const whole = (min: number, max?: number): WholeBound => ({ kind: "whole", min, max })
export const dateTime: DateTimeBound = { kind: "datetime" }

const DATE_TIME = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2})(?:\.\d{1,3})?)?$/

function isDateTime(text: string): boolean {
  const match = DATE_TIME.exec(text)
  if (!match) return false
  const [year, month, day, hour, minute, second] = match.slice(1).map((part) => Number(part ?? 0))
  const days = new Date(Date.UTC(year, month, 0)).getUTCDate()
  return month >= 1 && month <= 12 && day >= 1 && day <= days && hour <= 23 && minute <= 59 && second <= 59
}

// Empty text passes every bound: the body gives it its meaning (a default or null).
export function boundHolds(bound: Bound, raw: string): boolean {
  const text = raw.trim()
  if (text === "") return true
  if (bound.kind === "datetime") return isDateTime(text)
  const value = readWhole(text)
  return value !== null && value >= bound.min && (bound.max === undefined || value <= bound.max)
}

export function boundHint(bound: Bound): string {
  if (bound.kind === "datetime") return "Enter a date and time, or leave it empty."
  return bound.max === undefined ? `Whole number, ${bound.min} or more.` : `Whole number, ${bound.min} to ${bound.max}.`
}

export type Bounds<F> = Partial<Record<keyof F, Bound>>

// The hint a field shows under its current text, or null while it holds its bound (or has none).
export function hintFor<F extends object>(bounds: Bounds<F>, form: F, field: keyof F): string | null {
  const bound = bounds[field]
  return bound && !boundHolds(bound, String(form[field] ?? "")) ? boundHint(bound) : null
}

// The fields of `form` that break their bounds, in the bounds' order; a save is blocked while any is.
export function invalidFields<F extends object>(bounds: Bounds<F>, form: F): (keyof F)[] {
  return (Object.keys(bounds) as (keyof F)[]).filter((field) => hintFor(bounds, form, field) !== null)
}
