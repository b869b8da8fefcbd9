// Form helpers: the use cases offered for a new app and the text-to-value readers of the forms.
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

