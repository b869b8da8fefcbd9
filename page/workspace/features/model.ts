// Pure rules of the Features tab: the records it reads, the flag and entitlement forms, the bodies
// they send, and the order of the resolved preview.
import { prettyJson, toFormTimestamp } from "../../foundation/format"
import { blankToNull, parseJsonObject, whole, wholeOr, type Bounds } from "../../foundation/forms"
import { hasPermission, type AppAccess } from "../../foundation/permissions"
import { asRecord, isPlainObject, numberOr, recordsOf, textOr, type Dict } from "../../foundation/records"

export const FLAG_CONFIG_ERROR = "Feature flag config must be a JSON object."
export const ENTITLEMENT_CONFIG_ERROR = "Entitlement config must be a JSON object."

// ---- records ------------------------------------------------------------------------------------

export interface FlagRecord {
  id: string
  code: string
  name: string
  description: string
  enabled: boolean
  sticky: boolean
  rollout_percent: number
  tier_list: string[]
  regions_list: string[]
  starts_at: string
  ends_at: string
  trial_days: number | null
  config: Record<string, unknown> | null
}

export interface Growth {
  flag_count: number
  entitlement_count: number
  flags: FlagRecord[]
}

export interface EntitlementRecord {
  id: string
  feature_code: string
  source: string
  starts_at: string
  expires_at: string
  enabled: boolean
  config: Record<string, unknown> | null
}

export interface PreviewEntry {
  code: string
  name: string
  source: string
  reasons: string[]
  bucket: number | null
  enabled: boolean
}

export interface KeyEntitlements {
  key: { customer_email: string; subscription_tier: string; release_channel: string }
  entitlements: EntitlementRecord[]
  preview: PreviewEntry[]
}

type Loose = Dict

// Identifiers may come as numbers; they are used as text.
function textOf(value: unknown): string {
  return typeof value === "number" ? String(value) : textOr(value, "")
}

function configOf(value: unknown): Record<string, unknown> | null {
  return isPlainObject(value) ? value : null
}

function textList(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((item) => typeof item === "string" || typeof item === "number").map(String) : []
}

export function readFlag(raw: Loose): FlagRecord {
  return {
    id: textOf(raw.id),
    code: textOf(raw.code),
    name: textOf(raw.name),
    description: textOf(raw.description),
    enabled: Boolean(raw.enabled),
    sticky: Boolean(raw.sticky),
    rollout_percent: numberOr(raw.rollout_percent, 100),
    tier_list: textList(raw.tier_list),
    regions_list: textList(raw.regions_list),
    starts_at: textOf(raw.starts_at),
    ends_at: textOf(raw.ends_at),
    trial_days: numberOr(raw.trial_days, null),
    config: configOf(raw.config),
  }
}

export function readGrowth(workspace: unknown): Growth {
  const growth = asRecord(asRecord(workspace).growth)
  return {
    flag_count: numberOr(growth.flag_count, 0),
    entitlement_count: numberOr(growth.entitlement_count, 0),
    flags: recordsOf(growth.flags).map(readFlag),
  }
}

export function readEntitlement(raw: Loose): EntitlementRecord {
  return {
    id: textOf(raw.id),
    feature_code: textOf(raw.feature_code),
    source: textOf(raw.source),
    starts_at: textOf(raw.starts_at),
    expires_at: textOf(raw.expires_at),
    enabled: Boolean(raw.enabled),
    config: configOf(raw.config),
  }
}

function readPreviewEntry(raw: Loose): PreviewEntry {
  return {
    code: textOf(raw.code),
    name: textOf(raw.name),
    source: textOf(raw.source),
    reasons: textList(raw.reasons),
    bucket: numberOr(raw.bucket, null),
    enabled: Boolean(raw.enabled),
  }
}

// The preview arrives as a map; it is shown by name (the code when there is no name), in the
// reader's own alphabetical order.
export function previewOrder(featureFlags: unknown): PreviewEntry[] {
  const entries = Object.values(asRecord(featureFlags))
    .filter((value): value is Loose => !!value && typeof value === "object")
    .map(readPreviewEntry)
  return entries.sort((a, b) => (a.name || a.code).localeCompare(b.name || b.code))
}

export function readKeyEntitlements(body: unknown): KeyEntitlements {
  const record = asRecord(body)
  const key = asRecord(record.key)
  return {
    key: {
      customer_email: textOf(key.customer_email),
      subscription_tier: textOf(key.subscription_tier),
      release_channel: textOf(key.release_channel),
    },
    entitlements: recordsOf(record.entitlements).map(readEntitlement),
    preview: previewOrder(asRecord(record.preview).feature_flags),
  }
}

// ---- access -------------------------------------------------------------------------------------

export function canManageFlags(app: AppAccess | undefined): boolean {
  return hasPermission(app, "manage_flags")
}

export function canManageEntitlements(app: AppAccess | undefined): boolean {
  return hasPermission(app, "manage_growth") || app?.can_manage_growth === true
}

// ---- forms --------------------------------------------------------------------------------------

export const defaultConfigText = prettyJson({ value: true })

export interface FlagForm {
  id: string | null
  code: string
  name: string
  description: string
  enabled: boolean
  sticky: boolean
  rollout: string
  tiers: string
  regions: string
  startsAt: string
  endsAt: string
  trialDays: string
  config: string
}

export const initialFlagForm: FlagForm = {
  id: null,
  code: "",
  name: "",
  description: "",
  enabled: true,
  sticky: true,
  rollout: "100",
  tiers: "",
  regions: "",
  startsAt: "",
  endsAt: "",
  trialDays: "",
  config: defaultConfigText,
}

export function flagFormFrom(flag: FlagRecord): FlagForm {
  return {
    id: flag.id,
    code: flag.code,
    name: flag.name,
    description: flag.description,
    enabled: flag.enabled,
    sticky: flag.sticky,
    rollout: String(flag.rollout_percent),
    tiers: flag.tier_list.join(", "),
    regions: flag.regions_list.join(", "),
    startsAt: toFormTimestamp(flag.starts_at),
    endsAt: toFormTimestamp(flag.ends_at),
    trialDays: flag.trial_days ? String(flag.trial_days) : "",
    config: prettyJson(flag.config ?? {}),
  }
}

// Empty is allowed (the body says what it becomes); anything else must be a whole number in range.
export const flagBounds = { rollout: whole(0, 100), trialDays: whole(0, 3650) } satisfies Bounds<FlagForm>

// Throws an Error with the fixed text when the config is not a JSON object; nothing is sent then.
export function flagBody(form: FlagForm): Record<string, unknown> {
  const config = parseJsonObject(form.config, FLAG_CONFIG_ERROR)
  return {
    ...(form.id !== null ? { id: form.id } : {}),
    code: form.code,
    name: form.name,
    description: form.description,
    enabled: form.enabled,
    sticky: form.sticky,
    rollout_percent: wholeOr(form.rollout, 0),
    tier_filter: form.tiers,
    regions: form.regions,
    starts_at: blankToNull(form.startsAt),
    ends_at: blankToNull(form.endsAt),
    trial_days: wholeOr(form.trialDays, null),
    config,
  }
}

export interface EntitlementForm {
  id: string | null
  featureCode: string
  enabled: boolean
  source: string
  startsAt: string
  expiresAt: string
  config: string
}

export const initialEntitlementForm: EntitlementForm = {
  id: null,
  featureCode: "",
  enabled: true,
  source: "manual",
  startsAt: "",
  expiresAt: "",
  config: defaultConfigText,
}

export function entitlementFormFrom(record: EntitlementRecord): EntitlementForm {
  return {
    id: record.id,
    featureCode: record.feature_code,
    enabled: record.enabled,
    source: record.source || "manual",
    startsAt: toFormTimestamp(record.starts_at),
    expiresAt: toFormTimestamp(record.expires_at),
    config: prettyJson(record.config ?? {}),
  }
}

export function entitlementBody(form: EntitlementForm): Record<string, unknown> {
  const config = parseJsonObject(form.config, ENTITLEMENT_CONFIG_ERROR)
  return {
    ...(form.id !== null ? { id: form.id } : {}),
    feature_code: form.featureCode,
    source: form.source,
    enabled: form.enabled,
    starts_at: blankToNull(form.startsAt),
    expires_at: blankToNull(form.expiresAt),
    config,
  }
}

// ---- inspected key ------------------------------------------------------------------------------

// The inspected key stays while it is still listed; otherwise the first key, or none.
export function followInspectedKey(current: string, keys: ReadonlyArray<{ id: string | number }>): string {
  if (current && keys.some((key) => String(key.id) === current)) return current
  return keys.length > 0 ? String(keys[0].id) : ""
}
