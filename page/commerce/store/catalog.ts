// Products, coupons and partners (affiliates and resellers): form records, bound checks, request
// bodies and the rules for loading a listed item into its form. Forms hold the texts as typed;
// numbers are made only when a body is built.
import { blankToNull, parseJsonObject, prettyJson, toFormTimestamp } from "../../foundation/helpers"
import type { CouponItem, ItemId, PartnerItem, ProductItem } from "./model"

export const billingIntervals = ["one_time", "monthly", "yearly", "lifetime"] as const
export const discountTypes = ["percent", "fixed"] as const

export interface ProductForm {
  id: ItemId | null
  code: string
  name: string
  price_usd: string
  billing_interval: string
  duration_days: string
  max_activations: string
  subscription_tier: string
  trial_days: string
  release_channel: string
  sort_order: string
  enabled: boolean
  description: string
  included_entitlements: string
}

export interface CouponForm {
  id: ItemId | null
  code: string
  discount_type: string
  discount_value: string
  max_redemptions: string
  starts_at: string
  expires_at: string
  enabled: boolean
}

export interface PartnerForm {
  id: ItemId | null
  code: string
  label: string
  email: string
  commission_percent: string
  kind: string
  parent_affiliate_id: string
  payout_notes: string
  sales_permissions_json: string
  enabled: boolean
}

export const PARTNER_PERMISSIONS_ERROR = "Affiliate sales permissions must be a JSON object."

export function emptyProductForm(): ProductForm {
  return {
    id: null,
    code: "",
    name: "",
    price_usd: "9.99",
    billing_interval: "monthly",
    duration_days: "30",
    max_activations: "1",
    subscription_tier: "",
    trial_days: "",
    release_channel: "stable",
    sort_order: "0",
    enabled: true,
    description: "",
    included_entitlements: "",
  }
}

export function emptyCouponForm(): CouponForm {
  return {
    id: null,
    code: "",
    discount_type: "percent",
    discount_value: "10",
    max_redemptions: "",
    starts_at: "",
    expires_at: "",
    enabled: true,
  }
}

export function emptyPartnerForm(): PartnerForm {
  return {
    id: null,
    code: "",
    label: "",
    email: "",
    commission_percent: "15",
    kind: "affiliate",
    parent_affiliate_id: "",
    payout_notes: "",
    sales_permissions_json: prettyJson({ can_refund: false, can_issue_keys: true }),
    enabled: true,
  }
}

// ---- bounds ------------------------------------------------------------------------------------------

export interface WholeBound {
  kind: "whole"
  min: number
  max?: number
}

export interface DateTimeBound {
  kind: "datetime"
}

type Bound = WholeBound | DateTimeBound

export const productBounds = {
  duration_days: { kind: "whole", min: 0 },
  max_activations: { kind: "whole", min: 1, max: 100 },
  trial_days: { kind: "whole", min: 0 },
  sort_order: { kind: "whole", min: 0 },
} satisfies Partial<Record<keyof ProductForm, Bound>>

export const couponBounds = {
  max_redemptions: { kind: "whole", min: 0 },
  starts_at: { kind: "datetime" },
  expires_at: { kind: "datetime" },
} satisfies Partial<Record<keyof CouponForm, Bound>>

export const partnerBounds = {
  commission_percent: { kind: "whole", min: 1, max: 95 },
  parent_affiliate_id: { kind: "whole", min: 0 },
} satisfies Partial<Record<keyof PartnerForm, Bound>>

const WHOLE = /^[+-]?\d+$/
const DATE_TIME = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2})(?:\.\d{1,3})?)?$/

function isDateTime(text: string): boolean {
  const match = DATE_TIME.exec(text)
  if (!match) return false
  const [year, month, day, hour, minute, second] = match.slice(1).map((part) => Number(part ?? 0))
  const days = new Date(Date.UTC(year, month, 0)).getUTCDate()
  return month >= 1 && month <= 12 && day >= 1 && day <= days && hour <= 23 && minute <= 59 && second <= 59
}

// Empty text passes every bound: the body gives it its meaning (a default or null).
export function boundHolds(bound: Bound, raw: string): boolean {
  const text = raw.trim()
  if (text === "") return true
  if (bound.kind === "datetime") return isDateTime(text)
  if (!WHOLE.test(text)) return false
  const value = Number(text)
  return value >= bound.min && (bound.max === undefined || value <= bound.max)
}

export function boundHint(bound: Bound): string {
  if (bound.kind === "datetime") return "Enter a date and time, or leave it empty."
  return bound.max === undefined
    ? `Whole number, ${bound.min} or more.`
    : `Whole number, ${bound.min} to ${bound.max}.`
}

// The fields of `form` that break their bounds, in the bounds' order.
export function invalidFields<F extends object>(bounds: Partial<Record<keyof F, Bound>>, form: F): (keyof F)[] {
  return (Object.keys(bounds) as (keyof F)[]).filter((field) => !boundHolds(bounds[field]!, String(form[field] ?? "")))
}

// ---- bodies ------------------------------------------------------------------------------------------

function wholeOr<T extends number | null>(text: string, empty: T): number | T {
  const trimmed = text.trim()
  return trimmed === "" ? empty : Number(trimmed)
}

function withId<T extends object>(id: ItemId | null, rest: T): T | ({ id: ItemId } & T) {
  return id === null || id === undefined ? rest : { id, ...rest }
}

export function productBody(form: ProductForm) {
  return withId(form.id, {
    code: form.code,
    name: form.name,
    description: form.description,
    price_usd: form.price_usd,
    billing_interval: form.billing_interval,
    duration_days: wholeOr(form.duration_days, null),
    max_activations: wholeOr(form.max_activations, 1),
    included_entitlements: form.included_entitlements,
    subscription_tier: form.subscription_tier,
    trial_days: wholeOr(form.trial_days, null),
    release_channel: form.release_channel,
    enabled: form.enabled,
    sort_order: wholeOr(form.sort_order, 0),
  })
}

export function couponBody(form: CouponForm) {
  return withId(form.id, {
    code: form.code,
    discount_type: form.discount_type,
    discount_value: form.discount_value,
    max_redemptions: wholeOr(form.max_redemptions, null),
    starts_at: blankToNull(form.starts_at),
    expires_at: blankToNull(form.expires_at),
    enabled: form.enabled,
  })
}

// Fails with PARTNER_PERMISSIONS_ERROR when the permissions text is not a JSON object.
export function partnerBody(form: PartnerForm) {
  return withId(form.id, {
    code: form.code,
    label: form.label,
    email: form.email,
    commission_percent: wholeOr(form.commission_percent, 15),
    kind: form.kind,
    parent_affiliate_id: wholeOr(form.parent_affiliate_id, null),
    payout_notes: form.payout_notes,
    sales_permissions: parseJsonObject(form.sales_permissions_json, PARTNER_PERMISSIONS_ERROR),
    enabled: form.enabled,
  })
}

// ---- loading a listed item into its form -----------------------------------------------------------------

// Absent and 0 both leave the field empty (or give the fallback).
function countText(value: number | null, zero: string): string {
  return value === null || value === 0 ? zero : String(value)
}

export function productFormFrom(item: ProductItem): ProductForm {
  return {
    id: item.id,
    code: item.code ?? "",
    name: item.name ?? "",
    description: item.description ?? "",
    price_usd: item.price_usd ?? "0",
    billing_interval: item.billing_interval ?? "one_time",
    duration_days: countText(item.duration_days, ""),
    max_activations: countText(item.max_activations, "1"),
    included_entitlements: item.entitlements.join(", "),
    subscription_tier: item.subscription_tier ?? "",
    trial_days: countText(item.trial_days, ""),
    release_channel: item.release_channel ?? "stable",
    enabled: item.enabled,
    sort_order: item.sort_order === null ? "0" : String(item.sort_order),
  }
}

export function couponFormFrom(item: CouponItem): CouponForm {
  return {
    id: item.id,
    code: item.code ?? "",
    discount_type: item.discount_type ?? "percent",
    discount_value: item.discount_value ?? "0",
    max_redemptions: countText(item.max_redemptions, ""),
    starts_at: toFormTimestamp(item.starts_at),
    expires_at: toFormTimestamp(item.expires_at),
    enabled: item.enabled,
  }
}

export function partnerFormFrom(item: PartnerItem): PartnerForm {
  return {
    id: item.id,
    code: item.code ?? "",
    label: item.label ?? "",
    email: item.email ?? "",
    commission_percent: item.commission_percent === null ? "15" : String(item.commission_percent),
    kind: item.kind ?? "affiliate",
    parent_affiliate_id: countText(item.parent_affiliate_id, ""),
    payout_notes: item.payout_notes ?? "",
    sales_permissions_json: prettyJson(item.sales_permissions ?? {}),
    enabled: item.enabled,
  }
}
