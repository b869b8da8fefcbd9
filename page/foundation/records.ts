// Readers for records from the service and the host. Every answer arrives as `unknown` and passes
// through these once, in an area's api.ts or model; views see typed records with the defaults applied.

export type Dict = Record<string, unknown>

export function isPlainObject(value: unknown): value is Dict {
  return typeof value === "object" && value !== null && !Array.isArray(value)
}

// The value when it is an object, else an empty one: a missing or mistyped record reads as "nothing set".
export function asRecord(value: unknown): Dict {
  return isPlainObject(value) ? value : {}
}

// A list member: missing or mistyped counts as empty. Each entry goes through `read`; entries it turns
// down (null or undefined) are dropped. By default every entry is kept and read as a record.
export function listOf<T = Dict>(value: unknown, read: (entry: unknown) => T | null | undefined = asRecord as never): T[] {
  if (!Array.isArray(value)) return []
  const list: T[] = []
  for (const entry of value) {
    const item = read(entry)
    if (item !== null && item !== undefined) list.push(item)
  }
  return list
}

// A list of records; entries that are not objects are dropped.
export function recordsOf(value: unknown): Dict[] {
  return listOf(value, (entry) => (isPlainObject(entry) ? entry : null))
}

// A finite number, else the fallback.
export function numberOr<T>(value: unknown, fallback: T): number | T {
  return typeof value === "number" && Number.isFinite(value) ? value : fallback
}

// A counter: a finite number, else 0.
export function countOf(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) ? value : 0
}

// The text when it is non-empty text, else null (so `nonEmptyText(x) ?? fallback` reads naturally).
export function nonEmptyText(value: unknown): string | null {
  return typeof value === "string" && value !== "" ? value : null
}

// The text when it is text (empty included), else the fallback.
export function textOr<T>(value: unknown, fallback: T): string | T {
  return typeof value === "string" ? value : fallback
}

// The reply of an operation that the view reads only for its notice.
export interface ServiceReply {
  message: string
}

export function readReply(body: unknown): ServiceReply {
  return { message: textOr(asRecord(body).message, "") }
}
