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


// A whole number with its thousands grouped, as in English ("12,345"). Counts are shown in every
// table's count line; the browser's own number formatting sets up its locale data on first use,
// which costs tens of milliseconds just as a table first shows.
export function formatCount(count: number): string {
  const grouped = String(Math.round(Math.abs(count))).replace(/\B(?=(\d{3})+$)/g, ",")
  return count < 0 && grouped !== "0" ? `-${grouped}` : grouped
}
