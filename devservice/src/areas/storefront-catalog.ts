// What an app sells: products, coupons, and the affiliates and resellers who sell for it. The
// rules here check a request body against the app's current catalogue and give the stored record;
// every refusal is a 400 with a sentence the seller can act on.
import { badRequest, notFound } from "../http.ts"

type Json = Record<string, unknown>

export const billingIntervals = ["one_time", "monthly", "yearly", "lifetime"] as const
export const discountTypes = ["percent", "fixed"] as const

export interface ProductRecord {
  id: string
  code: string
  name: string
  description: string
  price_usd: string
  billing_interval: string
  duration_days: number | null
  max_activations: number
  entitlements: string[]
  subscription_tier: string
  trial_days: number | null
  release_channel: string
  enabled: boolean
  sort_order: number
}

export interface CouponRecord {
  id: string
  code: string
  discount_type: "percent" | "fixed"
  discount_value: string
  max_redemptions: number | null
  starts_at: string | null
  expires_at: string | null
  enabled: boolean
  redemption_count: number
}

export interface AffiliateRecord {
  // Whole numbers: a partner names its parent by this id.
  id: number
  code: string
  label: string
  email: string
  commission_percent: number
  kind: string
  parent_affiliate_id: number | null
  payout_notes: string
  sales_permissions: Record<string, boolean>
  enabled: boolean
  stats: { paid_orders: number; commission_usd: string }
}

export interface Catalogue {
  products: ProductRecord[]
  coupons: CouponRecord[]
  affiliates: AffiliateRecord[]
}

const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/
const CODE = /^[A-Za-z0-9][A-Za-z0-9_.-]{0,63}$/
const CODE_RULE = "may hold letters, digits, '_', '.' and '-' only."
// Partner codes travel in links and paths; anything printable goes, as one path segment.
const PARTNER_CODE = /^[^\s\u0000-\u001f\u007f]{1,64}$/
const MONEY = /^\d{1,7}\.\d{2}$/
const DECIMAL = /^\d{1,7}(\.\d{1,2})?$/
const FORM_TIME = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2}))?(?:\.\d{1,3})?Z?$/

function str(value: unknown, member: string, max: number): string {
  if (value === undefined || value === null) return ""
  if (typeof value !== "string") throw badRequest(`${member} must be text.`)
  const trimmed = value.trim()
  if (trimmed.length > max) throw badRequest(`${member} must be at most ${max} characters.`)
  return trimmed
}

function whole(value: unknown, member: string, min: number, max: number, orNull: boolean): number | null {
  if ((value === undefined || value === null) && orNull) return null
  if (typeof value !== "number" || !Number.isInteger(value) || value < min || value > max) {
    throw badRequest(`${member} must be a whole number from ${min} to ${max}${orNull ? ", or empty" : ""}.`)
  }
  return value
}

function bool(value: unknown, fallback: boolean): boolean {
  if (value === undefined || value === null) return fallback
  if (typeof value !== "boolean") throw badRequest("Enabled must be true or false.")
  return value
}

export function cents(money: string): number {
  const [whole, fraction = ""] = money.split(".")
  return Number(whole) * 100 + Number(fraction.padEnd(2, "0").slice(0, 2))
}

export function money(centsValue: number): string {
  return (centsValue / 100).toFixed(2)
}

// The page sends local date and time without a zone ("2026-02-03T04:05"); the service reads it as UTC.
export function formTime(value: unknown, member: string): string | null {
  const raw = str(value, member, 40)
  if (!raw) return null
  const match = FORM_TIME.exec(raw)
  const iso = match && `${match[1]}-${match[2]}-${match[3]}T${match[4]}:${match[5]}:${match[6] ?? "00"}Z`
  if (!iso || Number.isNaN(Date.parse(iso)) || new Date(iso).toISOString().slice(0, 19) !== iso.slice(0, 19)) {
    throw badRequest(`${member} must be a date and time such as 2026-01-31T09:00, or empty.`)
  }
  return iso
}

function sameCode(a: string, b: string): boolean {
  return a.toLowerCase() === b.toLowerCase()
}

// The record an update names (null for a create); an `id` that names nothing is a 404.
function updated<T extends { id: unknown }>(list: T[], id: unknown, what: string): T | null {
  if (id === undefined || id === null) return null
  const found = list.find((item) => String(item.id) === String(id))
  if (!found) throw notFound(`${what} not found.`)
  return found
}

// A required code, unique in its list (letters compared without case).
function uniqueCode<T extends { code: string }>(raw: unknown, list: T[], self: T | null, what: string, pattern: RegExp, rule: string): string {
  const code = str(raw, "Code", 64)
  if (!code) throw badRequest(`${what} code is required.`)
  if (!pattern.test(code)) throw badRequest(`${what} code ${rule}`)
  if (list.some((item) => item !== self && sameCode(item.code, code))) throw badRequest(`${/^[AEIOU]/.test(what) ? "An" : "A"} ${what.toLowerCase()} with the code ${code} already exists.`)
  return code
}

// The stored product for a create (no `id`) or an update (`id` of an existing product).
// `features` are the codes the app's entitlements may name (its feature flags).
export function checkProduct(body: Json, catalogue: Catalogue, features: readonly string[], newId: () => string): ProductRecord {
  const existing = updated(catalogue.products, body.id, "Product")
  const code = uniqueCode(body.code, catalogue.products, existing, "Product", CODE, CODE_RULE)
  const price = str(body.price_usd, "Price", 16)
  if (!MONEY.test(price)) throw badRequest("Price must be a decimal with two places, such as 9.99.")
  const interval = body.billing_interval ?? "monthly"
  if (!(billingIntervals as readonly unknown[]).includes(interval)) throw badRequest(`Billing interval must be one of ${billingIntervals.join(", ")}.`)
  const entitlements = [...new Set(str(body.included_entitlements, "Included entitlements", 1000).split(",").map((c) => c.trim()).filter(Boolean))]
  const unknown = entitlements.filter((c) => !features.includes(c))
  if (unknown.length > 0) {
    throw badRequest(`Unknown entitlement code${unknown.length === 1 ? "" : "s"}: ${unknown.join(", ")}. Use the codes of this app's feature flags.`)
  }
  const channel = str(body.release_channel, "Release channel", 40) || "stable"
  if (!CODE.test(channel)) throw badRequest(`Release channel ${CODE_RULE}`)
  return {
    id: existing?.id ?? newId(),
    code,
    name: str(body.name, "Name", 120) || code,
    description: str(body.description, "Description", 2000),
    price_usd: price,
    billing_interval: interval as string,
    duration_days: whole(body.duration_days, "Duration days", 0, 3650, true),
    max_activations: whole(body.max_activations ?? 1, "Max activations", 1, 100, false)!,
    entitlements,
    subscription_tier: str(body.subscription_tier, "Subscription tier", 40),
    trial_days: whole(body.trial_days, "Trial days", 0, 365, true),
    release_channel: channel,
    enabled: bool(body.enabled, true),
    sort_order: whole(body.sort_order ?? 0, "Sort order", 0, 100_000, false)!,
  }
}

export function checkCoupon(body: Json, catalogue: Catalogue, newId: () => string): CouponRecord {
  const existing = updated(catalogue.coupons, body.id, "Coupon")
  const code = uniqueCode(body.code, catalogue.coupons, existing, "Coupon", CODE, CODE_RULE)
  const type = body.discount_type ?? "percent"
  if (type !== "percent" && type !== "fixed") throw badRequest("Discount type must be percent or fixed.")
  const value = str(typeof body.discount_value === "number" ? String(body.discount_value) : body.discount_value, "Discount value", 16)
  if (!DECIMAL.test(value)) throw badRequest("Discount value must be a number with at most two decimal places, such as 10 or 4.99.")
  const amount = cents(value)
  if (amount <= 0) throw badRequest("Discount value must be above 0.")
  if (type === "percent" && amount > 10_000) throw badRequest("A percent discount must be at most 100.")
  if (type === "fixed") {
    const highest = Math.max(0, ...catalogue.products.map((p) => cents(p.price_usd)))
    if (catalogue.products.length > 0 && amount > highest) {
      throw badRequest(`A fixed discount of ${money(amount)} is above the price of every product (highest ${money(highest)}).`)
    }
  }
  const startsAt = formTime(body.starts_at, "Starts at")
  const expiresAt = formTime(body.expires_at, "Expires at")
  if (startsAt && expiresAt && expiresAt <= startsAt) throw badRequest("Expires at must be later than starts at.")
  const max = whole(body.max_redemptions, "Max redemptions", 0, 1_000_000, true)
  return {
    id: existing?.id ?? newId(),
    code,
    discount_type: type,
    discount_value: money(amount),
    // 0 and empty both mean no limit.
    max_redemptions: max === 0 ? null : max,
    starts_at: startsAt,
    expires_at: expiresAt,
    enabled: bool(body.enabled, true),
    redemption_count: existing?.redemption_count ?? 0,
  }
}

function checkPermissions(value: unknown): Record<string, boolean> {
  if (value === undefined || value === null) return {}
  if (typeof value !== "object" || Array.isArray(value)) throw badRequest("Sales permissions must be a JSON object.")
  const result: Record<string, boolean> = {}
  for (const [name, granted] of Object.entries(value as Json)) {
    if (typeof granted !== "boolean") throw badRequest(`Sales permission ${name} must be true or false.`)
    result[name] = granted
  }
  return result
}

export function checkAffiliate(body: Json, catalogue: Catalogue): AffiliateRecord {
  const existing = updated(catalogue.affiliates, body.id, "Affiliate")
  const code = uniqueCode(body.code, catalogue.affiliates, existing, "Affiliate", PARTNER_CODE, "may not hold blanks or control characters.")
  const email = str(body.email, "Email", 200).toLowerCase()
  if (email && !EMAIL.test(email)) throw badRequest("Enter a valid email address for the affiliate, or leave it empty.")
  const commission = whole(body.commission_percent ?? 15, "Commission percent", 1, 95, false)!
  const kind = (str(body.kind, "Type", 40) || "affiliate").toLowerCase()
  // 0 and empty both mean no parent.
  const parentId = whole(body.parent_affiliate_id, "Parent affiliate ID", 0, Number.MAX_SAFE_INTEGER, true) || null
  const id = existing?.id ?? Math.max(0, ...catalogue.affiliates.map((a) => a.id)) + 1
  if (parentId !== null) {
    if (!catalogue.affiliates.some((a) => a.id === parentId)) throw badRequest(`There is no affiliate with the ID ${parentId}.`)
    // Walk up from the new parent: meeting this partner on the way would close a loop.
    const seen = new Set<number>()
    for (let at: number | null = parentId; at !== null && !seen.has(at); at = catalogue.affiliates.find((a) => a.id === at)?.parent_affiliate_id ?? null) {
      if (at === id) throw badRequest("An affiliate cannot sit under itself or under one of its own partners.")
      seen.add(at)
    }
  }
  return {
    id,
    code,
    label: str(body.label, "Label", 120),
    email,
    commission_percent: commission,
    kind,
    parent_affiliate_id: parentId,
    payout_notes: str(body.payout_notes, "Payout notes", 2000),
    sales_permissions: checkPermissions(body.sales_permissions),
    enabled: bool(body.enabled, true),
    stats: existing ? { ...existing.stats } : { paid_orders: 0, commission_usd: "0.00" },
  }
}

// Replaces the record with the same id, or adds it at the end.
export function upsert<T extends { id: unknown }>(list: T[], record: T): "created" | "updated" {
  const at = list.findIndex((item) => item.id === record.id)
  if (at >= 0) {
    list[at] = record
    return "updated"
  }
  list.push(record)
  return "created"
}
