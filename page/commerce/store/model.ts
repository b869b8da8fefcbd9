// The store view's records as the service sends them in the `storefront` member of the
// workspace-ops record, read defensively once; the access flags; and the orders' display and
// recovery rules.
import { dashIfEmpty, titleCaseCode } from "../../foundation/format"
import { hasPermission, statusTone, type AppAccess } from "../../foundation/permissions"
import { isPlainObject, numberOr, recordsOf, textOr } from "../../foundation/records"
import type { Tone } from "../../foundation/types"
import type { ProviderEntry } from "./connections"

type Raw = Record<string, unknown>
export type ItemId = string | number

// Text members: null when absent or not text, so each rule can give its own default.
const textOrNull = (value: unknown): string | null => textOr(value, null)
const numberOrNull = (value: unknown): number | null => numberOr(value, null)

function idOrNull(value: unknown): ItemId | null {
  return typeof value === "string" || (typeof value === "number" && Number.isFinite(value)) ? value : null
}

function boolOr(value: unknown, fallback: boolean): boolean {
  return typeof value === "boolean" ? value : fallback
}

export interface StoreSummary {
  product_count: number
  revenue_usd: string
  pending_orders: number
}

export interface ProductItem {
  id: ItemId | null
  code: string | null
  name: string | null
  description: string | null
  price_usd: string | null
  billing_interval: string | null
  duration_days: number | null
  max_activations: number | null
  entitlements: string[]
  subscription_tier: string | null
  trial_days: number | null
  release_channel: string | null
  enabled: boolean
  sort_order: number | null
}

export interface CouponItem {
  id: ItemId | null
  code: string | null
  discount_type: string | null
  discount_value: string | null
  max_redemptions: number | null
  starts_at: string | null
  expires_at: string | null
  enabled: boolean
  redemption_count: number
}

export interface PartnerItem {
  id: ItemId | null
  code: string | null
  label: string | null
  email: string | null
  commission_percent: number | null
  kind: string | null
  parent_affiliate_id: number | null
  payout_notes: string | null
  sales_permissions: Raw | null
  enabled: boolean
  paid_orders: number
  commission_usd: string
}

export interface OrderItem {
  id: string
  created_at: string
  customer_name: string
  customer_email: string
  product_name: string
  product_code: string
  provider: string
  status: string
  final_amount_usd: string
  base_amount_usd: string
  invoice_number: string
  payment_url: string
  // The key a paid order issued; empty until it is paid.
  license_key: string
}

export interface FraudItem {
  customer_email: string
  attempts: number
  failed: number
  paid: number
  last_order_at: string
  risk_level: string
}

export interface Storefront {
  summary: StoreSummary
  providers: ProviderEntry[]
  products: ProductItem[]
  coupons: CouponItem[]
  affiliates: PartnerItem[]
  orders: OrderItem[]
  fraud_queue: FraudItem[]
}

const text = (value: unknown) => textOrNull(value) ?? ""

function readProduct(raw: Raw): ProductItem {
  return {
    id: idOrNull(raw.id),
    code: textOrNull(raw.code),
    name: textOrNull(raw.name),
    description: textOrNull(raw.description),
    price_usd: textOrNull(raw.price_usd) || null,
    billing_interval: textOrNull(raw.billing_interval) || null,
    duration_days: numberOrNull(raw.duration_days),
    max_activations: numberOrNull(raw.max_activations),
    entitlements: Array.isArray(raw.entitlements) ? raw.entitlements.filter((code): code is string => typeof code === "string") : [],
    subscription_tier: textOrNull(raw.subscription_tier),
    trial_days: numberOrNull(raw.trial_days),
    release_channel: textOrNull(raw.release_channel) || null,
    enabled: boolOr(raw.enabled, true),
    sort_order: numberOrNull(raw.sort_order),
  }
}

function readCoupon(raw: Raw): CouponItem {
  return {
    id: idOrNull(raw.id),
    code: textOrNull(raw.code),
    discount_type: textOrNull(raw.discount_type) || null,
    discount_value: textOrNull(raw.discount_value) || (typeof raw.discount_value === "number" ? String(raw.discount_value) : null),
    max_redemptions: numberOrNull(raw.max_redemptions),
    starts_at: textOrNull(raw.starts_at),
    expires_at: textOrNull(raw.expires_at),
    enabled: boolOr(raw.enabled, true),
    redemption_count: numberOrNull(raw.redemption_count) ?? 0,
  }
}

function readPartner(raw: Raw): PartnerItem {
  const stats = isPlainObject(raw.stats) ? raw.stats : {}
  return {
    id: idOrNull(raw.id),
    code: textOrNull(raw.code),
    label: textOrNull(raw.label),
    email: textOrNull(raw.email),
    commission_percent: numberOrNull(raw.commission_percent),
    kind: textOrNull(raw.kind) || null,
    parent_affiliate_id: numberOrNull(raw.parent_affiliate_id),
    payout_notes: textOrNull(raw.payout_notes),
    sales_permissions: isPlainObject(raw.sales_permissions) ? raw.sales_permissions : null,
    enabled: boolOr(raw.enabled, true),
    paid_orders: numberOrNull(stats.paid_orders) ?? 0,
    commission_usd: textOrNull(stats.commission_usd) || "0.00",
  }
}

function readOrder(raw: Raw): OrderItem {
  const product = isPlainObject(raw.product) ? raw.product : {}
  return {
    id: idOrNull(raw.id) === null ? "" : String(raw.id),
    created_at: text(raw.created_at),
    customer_name: text(raw.customer_name),
    customer_email: text(raw.customer_email),
    product_name: text(product.name),
    product_code: text(product.code),
    provider: text(raw.provider),
    status: text(raw.status),
    final_amount_usd: text(raw.final_amount_usd),
    base_amount_usd: text(raw.base_amount_usd),
    invoice_number: text(raw.invoice_number),
    payment_url: text(raw.payment_url),
    license_key: text(raw.license_key),
  }
}

function readFraud(raw: Raw): FraudItem {
  return {
    customer_email: text(raw.customer_email),
    attempts: numberOrNull(raw.attempts) ?? 0,
    failed: numberOrNull(raw.failed) ?? 0,
    paid: numberOrNull(raw.paid) ?? 0,
    last_order_at: text(raw.last_order_at),
    risk_level: text(raw.risk_level),
  }
}

function readProvider(raw: Raw): ProviderEntry {
  return { code: text(raw.code), label: text(raw.label), configured: raw.configured === true, hosted: raw.hosted === true }
}

export function readStorefront(workspace: unknown): Storefront {
  const store = isPlainObject(workspace) && isPlainObject(workspace.storefront) ? workspace.storefront : {}
  const summary = isPlainObject(store.summary) ? store.summary : {}
  return {
    summary: {
      product_count: numberOrNull(summary.product_count) ?? 0,
      revenue_usd: textOrNull(summary.revenue_usd) || "0.00",
      pending_orders: numberOrNull(summary.pending_orders) ?? 0,
    },
    providers: recordsOf(store.providers).map(readProvider),
    products: recordsOf(store.products).map(readProduct),
    coupons: recordsOf(store.coupons).map(readCoupon),
    affiliates: recordsOf(store.affiliates).map(readPartner),
    orders: recordsOf(store.orders).map(readOrder),
    fraud_queue: recordsOf(store.fraud_queue).map(readFraud),
  }
}

// ---- access --------------------------------------------------------------------------------------------

export interface StoreAccess {
  canManageStore: boolean
  canManagePartners: boolean
  canExportInvoices: boolean
}

export function storeAccess(app: AppAccess | null | undefined): StoreAccess {
  const flag = (name: string) => app?.[name] === true
  return {
    canManageStore: hasPermission(app, "manage_storefront") || flag("can_manage_billing"),
    canManagePartners: hasPermission(app, "manage_affiliates") || flag("can_manage_billing"),
    canExportInvoices: hasPermission(app, "export_invoices") || flag("can_export_invoices"),
  }
}

// ---- list rows -------------------------------------------------------------------------------------------

export function productTitle(item: ProductItem): string {
  return item.name || item.code || ""
}

export function entitlementsLine(item: ProductItem): string {
  return item.entitlements.length > 0 ? `Entitlements: ${item.entitlements.join(", ")}` : "No entitlements attached."
}

export function couponLine(item: CouponItem): string {
  return `${titleCaseCode(item.discount_type ?? "percent")} ${item.discount_value ?? "0"}`
}

export function partnerTitle(item: PartnerItem): string {
  return item.label || item.code || ""
}

export interface OrderRow {
  id: string
  created: string
  customer: string
  customerEmail: string
  product: string
  provider: string
  statusText: string
  statusTone: Tone
  amount: string
  invoice: string
  paymentUrl: string
}

export function orderRow(order: OrderItem): OrderRow {
  return {
    id: order.id,
    created: dashIfEmpty(order.created_at),
    customer: order.customer_name || order.customer_email || "-",
    customerEmail: order.customer_email || "-",
    product: order.product_name || order.product_code || "-",
    provider: titleCaseCode(order.provider),
    statusText: titleCaseCode(order.status),
    statusTone: statusTone(order.status),
    amount: `$${order.final_amount_usd || order.base_amount_usd || "0.00"}`,
    invoice: `Invoice ${order.invoice_number || "-"}`,
    paymentUrl: order.payment_url,
  }
}

export function riskPill(item: FraudItem): { text: string; tone: Tone } {
  const level = item.risk_level || "normal"
  return { text: titleCaseCode(level), tone: statusTone(item.risk_level) }
}

// ---- order recovery ----------------------------------------------------------------------------------------

export type RecoveryAction = "paid" | "failed" | "chargeback"

export interface RecoveryOperation {
  busyKey: string
  segment: "mark-paid" | "mark-failed" | "chargeback"
  body: { tx_hash: string } | { reason: string }
  success: string
  failure: string
}

// `tx` and `reason` are the row's own entries (undefined until typed).
export function recoveryOperation(action: RecoveryAction, orderId: string, tx: string | undefined, reason: string | undefined): RecoveryOperation {
  switch (action) {
    case "paid":
      return {
        busyKey: `order-paid-${orderId}`,
        segment: "mark-paid",
        body: { tx_hash: tx ?? "" },
        success: "Order marked as paid.",
        failure: "Failed to mark order as paid.",
      }
    case "failed":
      return {
        busyKey: `order-failed-${orderId}`,
        segment: "mark-failed",
        body: { reason: reason ?? "" },
        success: "Order marked as failed.",
        failure: "Failed to mark order as failed.",
      }
    case "chargeback":
      return {
        busyKey: `order-chargeback-${orderId}`,
        segment: "chargeback",
        body: { reason: reason ? reason : "Chargeback" },
        success: "Order marked as chargeback.",
        failure: "Failed to mark order as chargeback.",
      }
  }
}
