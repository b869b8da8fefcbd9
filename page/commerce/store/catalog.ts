// Products, coupons and partners (affiliates and resellers): form records, bound checks, request
// bodies and the rules for loading a listed item into its form. Forms hold the texts as typed;
// numbers are made only when a body is built.
import { prettyJson, toFormTimestamp } from "../../foundation/format"
import { blankToNull, dateTime, parseJsonObject, whole, wholeOr, type Bounds } from "../../foundation/forms"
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

export const productBounds = {
  duration_days: whole(0),
  max_activations: whole(1, 100),
  trial_days: whole(0),
  sort_order: whole(0),
} satisfies Bounds<ProductForm>

export const couponBounds = {
  max_redemptions: whole(0),
  starts_at: dateTime,
  expires_at: dateTime,
} satisfies Bounds<CouponForm>

export const partnerBounds = {
  commission_percent: whole(1, 95),
  parent_affiliate_id: whole(0),
} satisfies Bounds<PartnerForm>

// ---- bodies ------------------------------------------------------------------------------------------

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
