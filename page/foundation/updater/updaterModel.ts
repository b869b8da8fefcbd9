// Plain records and rules of the updater panel. Every answer from the host (or the browser
// preview) is passed through these normalisers before the panel reads it.
import { asRecord, isPlainObject, nonEmptyText, textOr } from "../records"

export interface UpdaterSettings {
  feed_url: string
  pubkey: string
  auto_check_on_launch: boolean
  auto_install_on_launch: boolean
}

// "bundled" is the value the host reports when its built-in configuration is in force.
export type UpdaterSource = "saved" | "bundled" | "empty" | "browser"

export interface UpdaterState {
  settings: UpdaterSettings
  configured: boolean
  current_version: string
  source: UpdaterSource
  // Whether the key in force is the one built into the program (true when the host does not say),
  // and both keys' IDs as minisign shows them.
  builtin_key: boolean
  pubkey_id: string | null
  builtin_pubkey_id: string | null
}

export interface UpdateCheckResult {
  configured: boolean
  current_version: string
  available: boolean
  version: string | null
  notes: string | null
  pub_date: string | null
  download_url: string | null
  target: string | null
  checked_at: string | null
  source: UpdaterSource
  message: string | null
  raw_json: Record<string, unknown> | null
  // The offered version was installed before and did not start on this computer.
  failed_before: boolean
}

export interface InstallResult {
  success: boolean
  message: string
  // Not installed because this version failed to start here before; `version` names it.
  failed_before: boolean
  version: string | null
}

export const PREVIEW_VERSION = "browser-preview"

function nonEmptyTextOr<T>(value: unknown, fallback: T): string | T {
  return nonEmptyText(value) ?? fallback
}

export function defaultUpdaterSettings(): UpdaterSettings {
  return { feed_url: "", pubkey: "", auto_check_on_launch: true, auto_install_on_launch: false }
}

export function normalizeUpdaterSettings(value: unknown): UpdaterSettings {
  const raw = asRecord(value)
  return {
    feed_url: textOr(raw.feed_url, ""),
    pubkey: textOr(raw.pubkey, ""),
    auto_check_on_launch: raw.auto_check_on_launch === undefined ? true : Boolean(raw.auto_check_on_launch),
    auto_install_on_launch: Boolean(raw.auto_install_on_launch),
  }
}

export function settingsConfigured(settings: UpdaterSettings): boolean {
  return settings.feed_url.trim() !== "" && settings.pubkey.trim() !== ""
}

function normalizeSource(value: unknown): UpdaterSource {
  return value === "saved" || value === "bundled" || value === "empty" || value === "browser" ? value : "browser"
}

export function normalizeUpdaterState(value: unknown): UpdaterState {
  const raw = asRecord(value)
  const settings = normalizeUpdaterSettings(raw.settings)
  return {
    settings,
    configured: raw.configured === undefined || raw.configured === null ? settingsConfigured(settings) : Boolean(raw.configured),
    current_version: nonEmptyTextOr(raw.current_version, PREVIEW_VERSION),
    source: normalizeSource(raw.source),
    builtin_key: raw.builtin_key !== false,
    pubkey_id: nonEmptyTextOr(raw.pubkey_id, null),
    builtin_pubkey_id: nonEmptyTextOr(raw.builtin_pubkey_id, null),
  }
}

export function normalizeCheckResult(value: unknown): UpdateCheckResult {
  const raw = asRecord(value)
  const rawJson = raw.raw_json
  return {
    configured: Boolean(raw.configured),
    current_version: nonEmptyTextOr(raw.current_version, PREVIEW_VERSION),
    available: Boolean(raw.available),
    version: nonEmptyTextOr(raw.version, null),
    notes: textOr(raw.notes, null),
    pub_date: textOr(raw.pub_date, null),
    download_url: textOr(raw.download_url, null),
    target: textOr(raw.target, null),
    checked_at: textOr(raw.checked_at, null),
    source: normalizeSource(raw.source),
    message: textOr(raw.message, null),
    raw_json: isPlainObject(rawJson) ? rawJson : null,
    failed_before: raw.failed_before === true,
  }
}

export function normalizeInstallResult(value: unknown): InstallResult {
  const raw = asRecord(value)
  return {
    success: raw.success === undefined ? true : Boolean(raw.success),
    message: nonEmptyTextOr(raw.message, "Installing update."),
    failed_before: raw.failed_before === true,
    version: nonEmptyTextOr(raw.version, null),
  }
}

export function checkNoticeText(result: UpdateCheckResult): string {
  if (result.message) return result.message
  if (result.available) return `Update ${result.version ?? ""} available.`
  return "No updates available."
}

export function updaterSourceLabel(source: string): string {
  switch (source) {
    case "saved":
      return "Saved on this device"
    case "bundled":
      return "Bundled app defaults"
    case "browser":
      return "Browser preview"
    default:
      return "Not configured"
  }
}

export function formatPubDate(text: string | null | undefined, locale?: string): string {
  if (!text) return "—"
  const date = new Date(text)
  if (Number.isNaN(date.getTime())) return text
  return new Intl.DateTimeFormat(locale, { dateStyle: "medium", timeStyle: "short" }).format(date)
}

// Download progress as the host reports it while an install runs.
export interface DownloadProgress {
  total: number | null
  received: number
  finished: boolean
}

export function applyProgressEvent(progress: DownloadProgress | null, payload: unknown): DownloadProgress | null {
  const raw = asRecord(payload)
  const data = asRecord(raw.data)
  switch (raw.event) {
    case "Started": {
      const total = data.contentLength
      return { total: typeof total === "number" && total > 0 ? total : null, received: 0, finished: false }
    }
    case "Progress": {
      const chunk = typeof data.chunkLength === "number" && data.chunkLength > 0 ? data.chunkLength : 0
      const base = progress ?? { total: null, received: 0, finished: false }
      return { ...base, received: base.received + chunk }
    }
    case "Finished":
      return { ...(progress ?? { total: null, received: 0 }), finished: true }
    default:
      return progress
  }
}

// Whole percent for a known size, null while the size is unknown (the bar is then indeterminate).
export function progressPercent(progress: DownloadProgress): number | null {
  if (progress.finished) return 100
  if (progress.total === null) return null
  return Math.min(100, Math.floor((progress.received / progress.total) * 100))
}
