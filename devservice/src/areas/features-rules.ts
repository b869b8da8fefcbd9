// Feature flags and per-key entitlements: what may be stored, and which flags and grants are
// active for one key right now and why not. Pure rules, without the store; the routes are in features.ts.
import { createHash } from "node:crypto"
import { badRequest } from "../http.ts"
import { booleanOr, isWholeIn, optionalText, text, type Json } from "../values.ts"

export interface FlagRecord {
  id: string
  code: string
  name: string
  description: string
  enabled: boolean
  sticky: boolean
  rollout_percent: number
  tier_filter: string
  regions: string
  tier_list: string[]
  regions_list: string[]
  starts_at: string | null
  ends_at: string | null
  trial_days: number | null
  config: Json
  // Raised on every save; buckets of a flag that is not sticky are drawn again from it.
  revision: number
  created_at: string
  updated_at: string
}

export interface EntitlementRecord {
  id: string
  key_id: string
  feature_code: string
  source: string
  enabled: boolean
  starts_at: string | null
  expires_at: string | null
  config: Json
  created_at: string
  updated_at: string
}

// What the preview knows about the key and the customer who holds it.
export interface PreviewSubject {
  key_id: string
  key: string
  created_at: string
  tier: string
  region: string
}

export interface PreviewEntry {
  code: string
  name: string
  source: "flag" | "entitlement"
  reasons: string[]
  bucket?: number
  enabled: boolean
}

const CODE_PATTERN = /^[A-Za-z0-9][A-Za-z0-9_.-]{0,63}$/

function featureCode(value: unknown, label: string): string {
  const code = text(value)
  if (!code) throw badRequest(`${label} is required.`)
  if (!CODE_PATTERN.test(code)) {
    throw badRequest(`${label} may hold only letters, digits, dots, dashes and underscores, at most 64, starting with a letter or digit.`)
  }
  return code
}

// A date-time from the form ("2026-01-31T09:15", no zone, read as UTC) or a full ISO text; null when blank.
export function readDateTime(value: unknown, label: string): string | null {
  if (value === undefined || value === null) return null
  if (typeof value !== "string") throw badRequest(`${label} must be a date and time.`)
  const trimmed = value.trim()
  if (!trimmed) return null
  const zoned = /(Z|[+-]\d{2}:\d{2})$/i.test(trimmed) ? trimmed : `${trimmed}Z`
  const ms = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}/.test(trimmed) ? Date.parse(zoned) : Number.NaN
  if (Number.isNaN(ms)) throw badRequest(`${label} must be a date and time like 2026-01-31T09:15.`)
  return new Date(ms).toISOString().replace(/\.\d{3}Z$/, "Z")
}

function configObject(value: unknown, label: string): Json {
  if (value === undefined || value === null) return {}
  if (typeof value !== "object" || Array.isArray(value)) throw badRequest(`${label} must be a JSON object.`)
  return structuredClone(value as Json)
}

// "pro, Enterprise,,pro" → ["pro", "Enterprise"]: trimmed, blanks and repeats (any letter case) dropped.
export function splitList(value: unknown, label: string): string[] {
  if (value !== undefined && value !== null && typeof value !== "string") throw badRequest(`${label} must be comma-separated text.`)
  const seen = new Set<string>()
  const list: string[] = []
  for (const piece of text(value).split(",")) {
    const item = piece.trim()
    if (!item || seen.has(item.toLowerCase())) continue
    if (item.length > 40) throw badRequest(`${label} entries must be at most 40 characters each.`)
    seen.add(item.toLowerCase())
    list.push(item)
  }
  return list
}

function window(startsAt: string | null, endsAt: string | null, endLabel: string, startLabel: string): void {
  if (startsAt && endsAt && Date.parse(endsAt) <= Date.parse(startsAt)) throw badRequest(`${endLabel} must be after ${startLabel}.`)
}

// The checked content of a flag save; identity, revision and times are the caller's.
export type FlagFields = Omit<FlagRecord, "id" | "revision" | "created_at" | "updated_at">

export function flagFields(body: Json, others: readonly FlagRecord[]): FlagFields {
  const code = featureCode(body.code, "Flag code")
  if (others.some((flag) => flag.code.toLowerCase() === code.toLowerCase())) {
    throw badRequest(`A flag with the code ${code} already exists in this app.`)
  }
  const rollout = body.rollout_percent ?? 100
  if (!isWholeIn(rollout, 0, 100)) throw badRequest("Rollout percent must be a whole number from 0 to 100.")
  const trial = body.trial_days ?? null
  if (trial !== null && !isWholeIn(trial, 0, 3650)) {
    throw badRequest("Trial days must be a whole number from 0 to 3650, or empty for no trial.")
  }
  const startsAt = readDateTime(body.starts_at, "Starts at")
  const endsAt = readDateTime(body.ends_at, "Ends at")
  window(startsAt, endsAt, "Ends at", "starts at")
  const tierList = splitList(body.tier_filter, "Tier filter")
  const regionsList = splitList(body.regions, "Region filter")
  return {
    code,
    name: optionalText(body, "name", "Name", 80),
    description: optionalText(body, "description", "Description", 500),
    enabled: booleanOr(body, "enabled", "Enabled", true),
    sticky: booleanOr(body, "sticky", "Sticky buckets", true),
    rollout_percent: rollout,
    tier_filter: tierList.join(", "),
    regions: regionsList.join(", "),
    tier_list: tierList,
    regions_list: regionsList,
    starts_at: startsAt,
    ends_at: endsAt,
    trial_days: trial === 0 ? null : trial,
    config: configObject(body.config, "Feature flag config"),
  }
}

export type EntitlementFields = Omit<EntitlementRecord, "id" | "key_id" | "created_at" | "updated_at">

export function entitlementFields(body: Json, othersOfKey: readonly EntitlementRecord[]): EntitlementFields {
  const code = featureCode(body.feature_code, "Feature code")
  if (othersOfKey.some((grant) => grant.feature_code.toLowerCase() === code.toLowerCase())) {
    throw badRequest(`This key already has an entitlement for ${code}; edit that one instead.`)
  }
  const startsAt = readDateTime(body.starts_at, "Starts at")
  const expiresAt = readDateTime(body.expires_at, "Expires at")
  window(startsAt, expiresAt, "Expires at", "starts at")
  return {
    feature_code: code,
    source: optionalText(body, "source", "Source label", 40) || "manual",
    enabled: booleanOr(body, "enabled", "Enabled", true),
    starts_at: startsAt,
    expires_at: expiresAt,
    config: configObject(body.config, "Entitlement config"),
  }
}

// ---- resolution ---------------------------------------------------------------------------------

// 0–99 from the flag code and the key. A sticky flag keeps a key's bucket for good; any other flag
// draws the buckets again after each save.
export function rolloutBucket(flag: Pick<FlagRecord, "code" | "sticky" | "revision">, key: string): number {
  const seed = flag.sticky ? `${flag.code}\n${key}` : `${flag.code}\n${key}\n${flag.revision}`
  return createHash("sha256").update(seed).digest().readUInt32BE(0) % 100
}

const DAY_MS = 86_400_000

function dateOf(stampText: string): string {
  return stampText.slice(0, 16).replace("T", " ")
}

function flagReasons(flag: FlagRecord, subject: PreviewSubject, now: number, bucket: number): string[] {
  const reasons: string[] = []
  if (!flag.enabled) reasons.push("flag disabled")
  if (flag.starts_at && Date.parse(flag.starts_at) > now) reasons.push(`starts ${dateOf(flag.starts_at)}`)
  if (flag.ends_at && Date.parse(flag.ends_at) <= now) reasons.push(`ended ${dateOf(flag.ends_at)}`)
  const tier = subject.tier || "none"
  if (flag.tier_list.length > 0 && !flag.tier_list.some((t) => t.toLowerCase() === tier.toLowerCase())) {
    reasons.push(`tier ${tier} not in ${flag.tier_list.join(", ")}`)
  }
  const region = subject.region || "unknown"
  if (flag.regions_list.length > 0 && !flag.regions_list.some((r) => r.toLowerCase() === region.toLowerCase())) {
    reasons.push(`region ${region} not in ${flag.regions_list.join(", ")}`)
  }
  if (flag.trial_days) {
    const created = Date.parse(subject.created_at)
    const age = Number.isNaN(created) ? Infinity : Math.floor((now - created) / DAY_MS)
    if (age >= flag.trial_days) reasons.push(`trial over (${flag.trial_days} days after the key was created)`)
  }
  if (bucket >= flag.rollout_percent) reasons.push(`outside rollout (bucket ${bucket} ≥ ${flag.rollout_percent})`)
  return reasons
}

function grantWindowReason(grant: EntitlementRecord, now: number): string | null {
  if (grant.starts_at && Date.parse(grant.starts_at) > now) return `entitlement starts ${dateOf(grant.starts_at)}`
  if (grant.expires_at && Date.parse(grant.expires_at) <= now) return `entitlement expired ${dateOf(grant.expires_at)}`
  return null
}

// One entry per flag and per granted feature code, keyed by code. An entitlement inside its window
// decides for its code (a disabled one switches the feature off); outside its window the flag
// decides and the entry says why the grant did not count.
export function resolvePreview(
  flags: readonly FlagRecord[],
  grants: readonly EntitlementRecord[],
  subject: PreviewSubject,
  now: number,
): Record<string, PreviewEntry> {
  const entries: Record<string, PreviewEntry> = {}
  for (const flag of flags) {
    const bucket = rolloutBucket(flag, subject.key)
    const reasons = flagReasons(flag, subject, now, bucket)
    entries[flag.code] = { code: flag.code, name: flag.name, source: "flag", reasons, bucket, enabled: reasons.length === 0 }
  }
  for (const grant of grants) {
    if (grant.key_id !== subject.key_id) continue
    const existing = Object.keys(entries).find((code) => code.toLowerCase() === grant.feature_code.toLowerCase())
    const base = existing ? entries[existing] : undefined
    const code = existing ?? grant.feature_code
    const outside = grantWindowReason(grant, now)
    if (outside) {
      if (!base) entries[code] = { code, name: "", source: "entitlement", reasons: [outside], enabled: false }
      else if (!base.enabled) base.reasons.push(outside)
      continue
    }
    entries[code] = {
      code,
      name: base?.name ?? "",
      source: "entitlement",
      reasons: grant.enabled ? [] : ["entitlement disabled"],
      enabled: grant.enabled,
    }
  }
  return entries
}
