// Pure rules of the Releases tab: the channel and history records it reads, which channel is shown,
// the channel form, the range check of its rollout and the body a save sends.
import { prettyJson } from "../../foundation/format"
import { parseJsonObject, whole, wholeOr, type Bounds } from "../../foundation/forms"
import { hasPermission, type AppAccess } from "../../foundation/permissions"
import { asRecord, isPlainObject, listOf, textOr } from "../../foundation/records"

export const MANIFEST_ERROR = "Release manifest must be a JSON object."

export interface ChannelRecord {
  channel: string
  current_version: string
  download_url: string
  min_required_version: string
  // null when the record has none (shown as 100).
  rollout_percent: number | null
  entitlement_filter: string
  cohort_filter: string
  release_notes: string
  manifest: Record<string, unknown> | null
}

export interface HistoryRecord {
  id: string
  created_at: string
  channel: string
  version: string
  min_required_version: string
  rollout_percent: number | null
  entitlement_filter: string
  cohort_filter: string
}

export interface Releases {
  channels: ChannelRecord[]
  history: HistoryRecord[]
}

const idText = (value: unknown) => (typeof value === "number" ? String(value) : textOr(value, ""))
const percentOf = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : null)

function channelOf(entry: unknown): ChannelRecord | null {
  if (!isPlainObject(entry)) return null
  return {
    channel: textOr(entry.channel, ""),
    current_version: textOr(entry.current_version, ""),
    download_url: textOr(entry.download_url, ""),
    min_required_version: textOr(entry.min_required_version, ""),
    rollout_percent: percentOf(entry.rollout_percent),
    entitlement_filter: textOr(entry.entitlement_filter, ""),
    cohort_filter: textOr(entry.cohort_filter, ""),
    release_notes: textOr(entry.release_notes, ""),
    manifest: isPlainObject(entry.manifest) ? entry.manifest : null,
  }
}

function historyOf(entry: unknown): HistoryRecord | null {
  if (!isPlainObject(entry)) return null
  return {
    id: idText(entry.id),
    created_at: textOr(entry.created_at, ""),
    channel: textOr(entry.channel, ""),
    version: textOr(entry.version, ""),
    min_required_version: textOr(entry.min_required_version, ""),
    rollout_percent: percentOf(entry.rollout_percent),
    entitlement_filter: textOr(entry.entitlement_filter, ""),
    cohort_filter: textOr(entry.cohort_filter, ""),
  }
}

export function readReleases(workspace: { releases?: unknown }): Releases {
  const raw = asRecord(workspace.releases)
  return { channels: listOf(raw.channels, channelOf), history: listOf(raw.history, historyOf) }
}

// "100%" for a record without a rollout, else its own figure.
export function rolloutText(percent: number | null): string {
  return `${percent ?? 100}%`
}

// ---- which channel is shown ---------------------------------------------------------------------------

// The selected channel's record, else the first, else none.
export function shownChannel(channels: readonly ChannelRecord[], selected: string): ChannelRecord | null {
  return channels.find((c) => c.channel === selected) ?? channels[0] ?? null
}

// ---- the channel form ----------------------------------------------------------------------------------

export interface ChannelForm {
  channel: string
  version: string
  downloadUrl: string
  minVersion: string
  rollout: string
  entitlementFilter: string
  cohortFilter: string
  releaseNotes: string
  manifest: string
}

// Filled from a channel record; with none, a record holding only the channel `stable`.
export function channelFormFrom(record: ChannelRecord | null): ChannelForm {
  return {
    channel: record?.channel || "stable",
    version: record?.current_version ?? "",
    downloadUrl: record?.download_url ?? "",
    minVersion: record?.min_required_version ?? "",
    rollout: String(record?.rollout_percent ?? 100),
    entitlementFilter: record?.entitlement_filter ?? "",
    cohortFilter: record?.cohort_filter ?? "",
    releaseNotes: record?.release_notes ?? "",
    manifest: prettyJson(record?.manifest ?? {}),
  }
}

// An empty rollout is allowed (it sends 100); anything else must be a whole number from 0 to 100.
export const channelBounds = { rollout: whole(0, 100) } satisfies Bounds<ChannelForm>

// The body of the save. Throws an Error with MANIFEST_ERROR when the manifest is not a JSON object;
// nothing is sent then.
export function channelBody(form: ChannelForm): Record<string, unknown> {
  const manifest = parseJsonObject(form.manifest, MANIFEST_ERROR)
  return {
    channel: form.channel,
    current_version: form.version,
    download_url: form.downloadUrl,
    min_required_version: form.minVersion,
    rollout_percent: wholeOr(form.rollout, 100),
    entitlement_filter: form.entitlementFilter,
    cohort_filter: form.cohortFilter,
    release_notes: form.releaseNotes,
    manifest,
  }
}

export function canManageReleases(app: AppAccess | undefined): boolean {
  return hasPermission(app, "manage_releases")
}
