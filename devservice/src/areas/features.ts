// Feature flags and per-key entitlements: the stored records and their routes. What a flag or
// grant may hold and which are active for a key are decided in features-rules.ts.
import { recordLog, requirePermission } from "../access.ts"
import { appRoute, type AppCall, type Area } from "../area.ts"
import { forbidden, notFound } from "../http.ts"
import { newId } from "../security.ts"
import { isWholeIn, type Json } from "../values.ts"
import {
  entitlementFields,
  flagFields,
  resolvePreview,
  splitList,
  type EntitlementRecord,
  type FlagRecord,
  type PreviewSubject,
} from "./features-rules.ts"


// Who holds a key, as far as the flag filters care. A key without an entry has no tier and no region.
export interface KeyCustomer {
  key_id: string
  customer_email: string
  subscription_tier: string
  region: string
  release_channel: string
}

// What the area keeps per app.
export interface GrowthData {
  flags: FlagRecord[]
  entitlements: EntitlementRecord[]
  customers: KeyCustomer[]
}

function textOr(value: unknown, fallback: string): string {
  return typeof value === "string" ? value : fallback
}

function dateOrNull(value: unknown): string | null {
  return typeof value === "string" && value.trim() ? value.trim() : null
}

function objectOr(value: unknown): Json {
  return value && typeof value === "object" && !Array.isArray(value) ? structuredClone(value as Json) : {}
}

// A stored or seeded flag with every member present; seeds may give either the filter texts or the lists.
export function normalFlag(raw: Partial<FlagRecord>, created: string): FlagRecord {
  const tierList = Array.isArray(raw.tier_list) ? raw.tier_list.map(String) : splitList(raw.tier_filter, "Tier filter")
  const regionsList = Array.isArray(raw.regions_list) ? raw.regions_list.map(String) : splitList(raw.regions, "Region filter")
  return {
    id: raw.id ?? newId("flag_"),
    code: textOr(raw.code, ""),
    name: textOr(raw.name, ""),
    description: textOr(raw.description, ""),
    enabled: raw.enabled !== false,
    sticky: raw.sticky !== false,
    rollout_percent: isWholeIn(raw.rollout_percent, 0, 100) ? raw.rollout_percent : 100,
    tier_filter: tierList.join(", "),
    regions: regionsList.join(", "),
    tier_list: tierList,
    regions_list: regionsList,
    starts_at: dateOrNull(raw.starts_at),
    ends_at: dateOrNull(raw.ends_at),
    trial_days: isWholeIn(raw.trial_days, 1, 3650) ? raw.trial_days : null,
    config: objectOr(raw.config),
    revision: isWholeIn(raw.revision, 1, Number.MAX_SAFE_INTEGER) ? raw.revision : 1,
    created_at: textOr(raw.created_at, created),
    updated_at: textOr(raw.updated_at, textOr(raw.created_at, created)),
  }
}

export function normalEntitlement(raw: Partial<EntitlementRecord>, created: string): EntitlementRecord {
  return {
    id: raw.id ?? newId("ent_"),
    key_id: textOr(raw.key_id, ""),
    feature_code: textOr(raw.feature_code, ""),
    source: textOr(raw.source, "manual"),
    enabled: raw.enabled !== false,
    starts_at: dateOrNull(raw.starts_at),
    expires_at: dateOrNull(raw.expires_at),
    config: objectOr(raw.config),
    created_at: textOr(raw.created_at, created),
    updated_at: textOr(raw.updated_at, textOr(raw.created_at, created)),
  }
}

function flagView(flag: FlagRecord): Json {
  const { revision: _revision, ...shown } = flag
  return structuredClone(shown)
}

function entitlementView(grant: EntitlementRecord): Json {
  const { key_id: _key, ...shown } = grant
  return structuredClone(shown)
}

function keyOf(call: AppCall) {
  const key = call.app.keys.find((k) => k.id === call.params.keyId)
  if (!key) throw notFound("Key not found.")
  return key
}

const VIEW_REFUSED = "Your role cannot view feature flags and entitlements."

function keyEntitlements(call: AppCall): Json {
  const { app, access } = call
  if (!access.isOwner && !["view_growth", "manage_growth", "manage_flags"].some((code) => access.permissions[code] === true)) {
    throw forbidden(VIEW_REFUSED)
  }
  const key = keyOf(call)
  // State files written before customers were kept have none.
  const customer = (app.growth.customers ?? []).find((c) => c.key_id === key.id)
  const grants = app.growth.entitlements.filter((g) => g.key_id === key.id)
  const subject: PreviewSubject = {
    key_id: key.id, key: key.key, created_at: key.created_at, tier: customer?.subscription_tier ?? "", region: customer?.region ?? "",
  }
  return {
    key: {
      id: key.id,
      key: key.key,
      customer_email: customer?.customer_email ?? "",
      subscription_tier: customer?.subscription_tier ?? "",
      release_channel: customer?.release_channel ?? "",
      region: customer?.region ?? "",
    },
    entitlements: grants.map(entitlementView),
    preview: { feature_flags: resolvePreview(app.growth.flags, grants, subject, call.store.now()) },
  }
}

function hasId(body: Json): boolean {
  return body.id !== undefined && body.id !== null && body.id !== ""
}

function saveFlag(call: AppCall): Json {
  const { app, body, store } = call
  requirePermission(call, "manage_flags", "Your role cannot manage feature flags.")
  const existing = hasId(body) ? app.growth.flags.find((f) => f.id === String(body.id)) : undefined
  if (hasId(body) && !existing) throw notFound("Feature flag not found.")
  const fields = flagFields(body, app.growth.flags.filter((f) => f !== existing))
  const now = store.stamp()
  let flag: FlagRecord
  if (existing) {
    Object.assign(existing, fields, { revision: (existing.revision || 1) + 1, updated_at: now })
    flag = existing
  } else {
    flag = { id: newId("flag_"), ...fields, revision: 1, created_at: now, updated_at: now }
    app.growth.flags.push(flag)
  }
  recordLog(call, {
    event: existing ? "flag_update" : "flag_create", category: "growth",
    summary: `${existing ? "Updated" : "Created"} flag ${flag.code}`, subject_type: "flag", subject_key: flag.code,
  })
  return { message: `Feature flag ${flag.code} ${existing ? "updated" : "created"}.`, flag: flagView(flag) }
}

function deleteFlag(call: AppCall): Json {
  const { app, params } = call
  requirePermission(call, "manage_flags", "Your role cannot manage feature flags.")
  const flag = app.growth.flags.find((f) => f.id === params.flagId)
  if (!flag) throw notFound("Feature flag not found.")
  app.growth.flags = app.growth.flags.filter((f) => f !== flag)
  recordLog(call, { event: "flag_delete", category: "growth", summary: `Deleted flag ${flag.code}`, subject_type: "flag", subject_key: flag.code })
  return { message: `Feature flag ${flag.code} deleted.` }
}

function saveEntitlement(call: AppCall): Json {
  const { app, body, store } = call
  requirePermission(call, "manage_growth", "Your role cannot manage entitlements.")
  const key = keyOf(call)
  const ofKey = app.growth.entitlements.filter((g) => g.key_id === key.id)
  const existing = hasId(body) ? ofKey.find((g) => g.id === String(body.id)) : undefined
  if (hasId(body) && !existing) throw notFound("Entitlement not found.")
  const fields = entitlementFields(body, ofKey.filter((g) => g !== existing))
  const now = store.stamp()
  let grant: EntitlementRecord
  if (existing) {
    Object.assign(existing, fields, { updated_at: now })
    grant = existing
  } else {
    grant = { id: newId("ent_"), key_id: key.id, ...fields, created_at: now, updated_at: now }
    app.growth.entitlements.push(grant)
  }
  recordLog(call, {
    event: existing ? "entitlement_update" : "entitlement_grant", category: "growth",
    summary: `${existing ? "Updated" : "Granted"} ${grant.feature_code} for a key`, subject_type: "key", subject_key: key.key,
  })
  return { message: `Entitlement ${grant.feature_code} ${existing ? "updated" : "granted"}.`, entitlement: entitlementView(grant) }
}

// The path names the entitlement alone; one of another app's keys is simply not found here.
function deleteEntitlement(call: AppCall): Json {
  const { app, params } = call
  requirePermission(call, "manage_growth", "Your role cannot manage entitlements.")
  const grant = app.growth.entitlements.find((g) => g.id === params.entitlementId)
  if (!grant) throw notFound("Entitlement not found.")
  app.growth.entitlements = app.growth.entitlements.filter((g) => g !== grant)
  const key = app.keys.find((k) => k.id === grant.key_id)
  recordLog(call, {
    event: "entitlement_delete", category: "growth", summary: `Withdrew ${grant.feature_code} from a key`,
    subject_type: "key", subject_key: key?.key ?? grant.key_id,
  })
  return { message: `Entitlement ${grant.feature_code} deleted.` }
}

export const featuresArea: Area = {
  name: "features",
  routes: [
    appRoute("GET", "/apps/:id/keys/:keyId/entitlements", keyEntitlements),
    appRoute("POST", "/apps/:id/keys/:keyId/entitlements", saveEntitlement),
    appRoute("POST", "/apps/:id/feature-flags", saveFlag),
    appRoute("POST", "/apps/:id/feature-flags/:flagId/delete", deleteFlag),
    appRoute("POST", "/apps/:id/entitlements/:entitlementId/delete", deleteEntitlement),
  ],
  blankApp: () => ({ growth: { flags: [], entitlements: [], customers: [] } }),
  seedApp(app, fixture, created) {
    const growth = fixture.growth ?? {}
    app.growth = {
      flags: (growth.flags ?? []).map((f) => normalFlag(f, created)),
      entitlements: (growth.entitlements ?? []).map((g) => normalEntitlement(g, created)),
      customers: (growth.customers ?? []).map((c) => ({
        key_id: textOr(c.key_id, ""),
        customer_email: textOr(c.customer_email, ""),
        subscription_tier: textOr(c.subscription_tier, ""),
        region: textOr(c.region, ""),
        release_channel: textOr(c.release_channel, ""),
      })),
    }
  },
  // The workspace-ops record's `growth` member.
  summary: {
    member: "growth",
    permission: ["view_growth", "manage_growth", "manage_flags"],
    build: ({ app }) => ({
      flag_count: app.growth.flags.length,
      entitlement_count: app.growth.entitlements.length,
      flags: app.growth.flags.map(flagView),
    }),
  },
}
