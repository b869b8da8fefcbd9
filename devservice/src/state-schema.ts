// The shape of every record a state file holds, one schema per kind, checked when the file is
// restored: a record the routes cannot read (a null sign-in count, a key whose activations are text,
// a manifest nested thousands deep) stops the start with the record's place, instead of failing every
// request that meets it later. Members a newer version adds are let through; members an older version
// did not write are optional where the service reads them with a default.
import { z } from "zod"
import { destructiveActionCodes } from "./areas/approvals.ts"
import { ticketStatuses } from "./areas/portal.ts"
import { discountTypes } from "./areas/storefront-catalog.ts"
import { orderStatuses } from "./areas/storefront-orders.ts"
import { depthOf, MAX_STORED_DEPTH } from "./http.ts"
import { teamRoles } from "./permissions.ts"

const text = z.string()
const textOrNull = z.string().nullable()
const whole = z.number().int()
const count = z.number().int().min(0)
const percent = z.number().int().min(0).max(100)
const flags = z.record(z.string(), z.boolean())
const texts = z.array(z.string())
const jsonObject = z
  .record(z.string(), z.unknown())
  .refine((value) => depthOf(value, MAX_STORED_DEPTH) <= MAX_STORED_DEPTH, `is nested deeper than ${MAX_STORED_DEPTH} levels`)

// ---- people and sessions -------------------------------------------------------------------------

const code = z.looseObject({ digest: text, expires_at: z.number() })

const emailChange = z.looseObject({
  new_email: text, requested_at: text, current: code.nullable(), new: code.nullable(), current_confirmed: z.boolean(), new_confirmed: z.boolean(),
})

export const accountSchema = z.looseObject({
  id: text, email: text, username: text, display_name: text, password_hash: text, email_verified: z.boolean(), created_at: text,
  verification: code.nullable(), email_change: emailChange.nullable(),
})

export const sessionSchema = z.looseObject({
  token_digest: text, account_id: text, device_id: text, device_name: text, created_at: text, expires_at: z.number(),
})

export const mailSchema = z.looseObject({
  id: text, to: text, subject: text, text, code: textOrNull, purpose: text, created_at: text,
})

export const attemptSchema = z.looseObject({ count, until: z.number() })

// ---- an app and its areas -------------------------------------------------------------------------

const logSchema = z.looseObject({
  id: text, event: text, summary: text, category: text, ip: text, actor_email: text, actor_role: text, subject_type: text, subject_key: text,
  created_at: text,
})

const memberSchema = z.looseObject({ id: text, account_id: text, role: z.enum(teamRoles), permissions: flags, added_at: text })

const keySchema = z.looseObject({
  id: text, key: text, note: text, revoked: z.boolean(), paused: z.boolean(), first_hwid: textOrNull, first_ip: textOrNull,
  max_activations: count, duration_days: whole.nullable(), expires_at: textOrNull, created_at: text,
})

// Read member by member with defaults (older files lack some).
const integrationsSchema = z.looseObject({
  webhook_url: text.optional(), discord_webhook_url: text.optional(), telegram_bot_token: text.optional(), telegram_chat_id: text.optional(),
  bot_alert_prefix: text.optional(), bot_alert_events: texts.optional(),
})

const flagSchema = z.looseObject({
  id: text, code: text, name: text, description: text, enabled: z.boolean(), sticky: z.boolean(), rollout_percent: percent,
  tier_filter: text, regions: text, tier_list: texts, regions_list: texts, starts_at: textOrNull, ends_at: textOrNull,
  trial_days: whole.nullable(), config: jsonObject, revision: whole, created_at: text, updated_at: text,
})

const entitlementSchema = z.looseObject({
  id: text, key_id: text, feature_code: text, source: text, enabled: z.boolean(), starts_at: textOrNull, expires_at: textOrNull,
  config: jsonObject, created_at: text, updated_at: text,
})

const customerSchema = z.looseObject({ key_id: text, customer_email: text, subscription_tier: text, region: text, release_channel: text })

const growthSchema = z.looseObject({ flags: z.array(flagSchema), entitlements: z.array(entitlementSchema), customers: z.array(customerSchema).optional() })

const ticketSchema = z.looseObject({
  id: text, subject: text, customer_name: text, customer_email: text, status: z.enum(ticketStatuses), priority: text, created_at: text,
  updated_at: text,
  messages: z.array(z.looseObject({ id: text, author_type: text, author_name: text, created_at: text, body: text })),
})

const portalSchema = z.looseObject({
  enabled: z.boolean(), brand_name: text, hero_title: text, hero_text: text, support_email: text, logo_url: text, accent_color: text,
  device_trust_enabled: z.boolean(), passkeys_enabled: z.boolean(), sso_enabled: z.boolean(), custom_domain: text, slug: text,
  tickets: z.array(ticketSchema),
})

const inviteSchema = z.looseObject({
  id: text, email: text, role: z.enum(teamRoles), permissions: flags, token: text, invited_at: text, invited_by_email: text,
  accepted_at: textOrNull,
})

const approvalSchema = z.looseObject({
  id: text, action_type: z.enum(destructiveActionCodes), status: z.enum(["pending", "approved", "rejected"]),
  required_role: z.enum(["owner", "admin"]), requested_by_id: text, requested_by_email: text, approved_by_email: text, created_at: text,
  decided_at: text, subject_type: text, subject_key: text, approval_note: text, payload: jsonObject,
})

const teamSchema = z.looseObject({ invites: z.array(inviteSchema), approvals: z.array(approvalSchema) })

// Channels are read with a default for every member but their name (older files lack some).
const channelMembers = {
  download_url: text.optional(), min_required_version: text.optional(), rollout_percent: percent.optional(),
  entitlement_filter: text.optional(), cohort_filter: text.optional(), release_notes: text.optional(), manifest: jsonObject.optional(),
}

const channelSchema = z.looseObject({ channel: text, current_version: text.optional(), updated_at: text.optional(), ...channelMembers })

const historySchema = z.looseObject({
  id: text, created_at: text, channel: text, version: text, action: text.optional(), rolled_back_from: text.optional(),
  actor_email: text.optional(), ...channelMembers,
})

const releasesSchema = z.looseObject({
  channels: z.array(channelSchema), history: z.array(historySchema), cohorts: z.array(z.looseObject({ name: text, key_ids: texts })).optional(),
})

const productSchema = z.looseObject({
  id: text, code: text, name: text, description: text, price_usd: text, billing_interval: text, duration_days: whole.nullable(),
  max_activations: count, entitlements: texts, subscription_tier: text, trial_days: whole.nullable(), release_channel: text,
  enabled: z.boolean(), sort_order: whole,
})

const couponSchema = z.looseObject({
  id: text, code: text, discount_type: z.enum(discountTypes), discount_value: text, max_redemptions: count.nullable(), starts_at: textOrNull,
  expires_at: textOrNull, enabled: z.boolean(), redemption_count: count,
})

const affiliateSchema = z.looseObject({
  id: whole, code: text, label: text, email: text, commission_percent: z.number(), kind: text, parent_affiliate_id: whole.nullable(),
  payout_notes: text, sales_permissions: flags, enabled: z.boolean(), stats: z.looseObject({ paid_orders: count, commission_usd: text }),
})

const orderSchema = z.looseObject({
  id: text, created_at: text, customer_name: text, customer_email: text, product: z.looseObject({ id: text, name: text, code: text }),
  provider: text, status: z.enum(orderStatuses), base_amount_usd: text, discount_usd: text, final_amount_usd: text, coupon_code: text,
  affiliate_code: text, commission_usd: text, invoice_number: text, payment_url: text, tx_hash: text, failure_reason: text,
  paid_at: textOrNull, license_key: text,
  terms: z.looseObject({ max_activations: count, duration_days: whole.nullable(), subscription_tier: text, release_channel: text, entitlements: texts }),
})

const storefrontSchema = z.looseObject({
  products: z.array(productSchema), coupons: z.array(couponSchema), affiliates: z.array(affiliateSchema), orders: z.array(orderSchema),
})

export const appSchema = z.looseObject({
  id: text, name: text, use_case: text, owner_id: text, created_at: text, key_prefix: text, client_token: text,
  members: z.array(memberSchema), logs: z.array(logSchema), users: z.array(z.looseObject({ id: text, username: text, created_at: text })),
  vars: z.array(z.looseObject({ name: text, value: text })), sessions_count: count,
  keys: z.array(keySchema), integrations: integrationsSchema, growth: growthSchema, portal: portalSchema, team: teamSchema,
  releases: releasesSchema, storefront: storefrontSchema,
})

// ---- the whole file ---------------------------------------------------------------------------------

const snapshotSchema = z
  .looseObject({
    accounts: z.array(accountSchema),
    sessions: z.array(sessionSchema),
    apps: z.array(appSchema),
    mailbox: z.array(mailSchema),
    attempts: z.record(z.string(), attemptSchema).optional(),
  })
  .superRefine((snapshot, context) => {
    // Records that name an account must name one that exists: every route of the app reads its owner.
    const accounts = new Set(snapshot.accounts.map((a) => a.id))
    const missing = (path: (string | number)[], id: string) =>
      context.addIssue({ code: "custom", path, message: `names the account "${id}", which the file does not hold` })
    snapshot.sessions.forEach((s, i) => accounts.has(s.account_id) || missing(["sessions", i, "account_id"], s.account_id))
    snapshot.apps.forEach((app, i) => {
      if (!accounts.has(app.owner_id)) missing(["apps", i, "owner_id"], app.owner_id)
      app.members.forEach((m, j) => accounts.has(m.account_id) || missing(["apps", i, "members", j, "account_id"], m.account_id))
    })
  })

// Where a record sits in the file: apps[0].keys[2].max_activations.
function place(path: readonly PropertyKey[]): string {
  return path.map((part, i) => (typeof part === "number" ? `[${part}]` : `${i ? "." : ""}${String(part)}`)).join("")
}

// Throws with the first bad record's place and what is wrong with it.
export function checkRecords(snapshot: unknown): void {
  const result = snapshotSchema.safeParse(snapshot)
  if (result.success) {
    // Records hold their free-form objects at most 8 levels down; members the schemas do not know are
    // held to the same bound, so that nothing later recurses through thousands of levels.
    if (depthOf(snapshot, MAX_STORED_DEPTH + 8) > MAX_STORED_DEPTH + 8) throw new Error(`it nests objects deeper than ${MAX_STORED_DEPTH} levels`)
    return
  }
  const issue = result.error.issues[0]
  const where = place(issue.path)
  throw new Error(`${where ? `its ${where}` : "it"} is wrong (${issue.message.replace(/^Invalid input: /, "")})`)
}
