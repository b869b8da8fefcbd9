// Display formatters shared by every view.

function isBlank(value: unknown): boolean {
  return value === undefined || value === null || value === ""
}

export function dashIfEmpty(value: unknown): string {
  return isBlank(value) ? "-" : String(value)
}

export function emDashIfEmpty(value: unknown): string {
  return isBlank(value) ? "—" : String(value)
}

export function titleCaseCode(code: string | null | undefined): string {
  const pieces = String(code ?? "")
    .trim()
    .split(/[_\s-]+/)
    .filter(Boolean)
  if (pieces.length === 0) return "General"
  return pieces.map((piece) => piece.charAt(0).toUpperCase() + piece.slice(1)).join(" ")
}

export function prettyJson(value: unknown): string {
  return JSON.stringify(value, null, 2)
}

export function toFormTimestamp(timestamp: string | null | undefined): string {
  return String(timestamp ?? "").trim().slice(0, 16)
}

