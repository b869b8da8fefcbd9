// Orders of an app: the checkout that creates them, the moves an order may make, the fraud queue
// worked out from each customer's attempts, and the invoice export as CSV.
import { badRequest, conflict } from "../http.ts"
import { cents, money, type AffiliateRecord, type Catalogue, type CouponRecord, type ProductRecord } from "./storefront-catalog.ts"

type Json = Record<string, unknown>

export const orderStatuses = ["pending", "paid", "failed", "chargeback"] as const
export type OrderStatus = (typeof orderStatuses)[number]
export const paymentProviders = ["stripe", "paypal", "crypto"] as const

// What a key issued for this order gets: the product's terms when it was bought.
export interface LicenseTerms {
  max_activations: number
  duration_days: number | null
  subscription_tier: string
  release_channel: string
  entitlements: string[]
}

export interface OrderRecord {
  id: string
  created_at: string
  customer_name: string
  customer_email: string
  product: { id: string; name: string; code: string }
  provider: string
  status: OrderStatus
  base_amount_usd: string
  discount_usd: string
  final_amount_usd: string
  coupon_code: string
  affiliate_code: string
  commission_usd: string
  invoice_number: string
  payment_url: string
  tx_hash: string
  failure_reason: string
  paid_at: string | null
  license_key: string
  terms: LicenseTerms
}

const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/

function str(value: unknown): string {
  return typeof value === "string" ? value.trim() : ""
}

export interface CheckoutRequest {
  product_code: string
  customer_email: string
  customer_name: string
  provider: string
  coupon_code: string
  affiliate_code: string
}

export function readCheckout(body: Json): CheckoutRequest {
  const request = {
    product_code: str(body.product_code),
    customer_email: str(body.customer_email).toLowerCase(),
    customer_name: str(body.customer_name).slice(0, 120),
    provider: str(body.provider) || "stripe",
    coupon_code: str(body.coupon_code),
    affiliate_code: str(body.affiliate_code),
  }
  if (!request.product_code) throw badRequest("Choose a product to buy.")
  if (!EMAIL.test(request.customer_email) || request.customer_email.length > 200) throw badRequest("Enter a valid email address.")
  if (!(paymentProviders as readonly string[]).includes(request.provider)) {
    throw badRequest(`Payment provider must be one of ${paymentProviders.join(", ")}.`)
  }
  return request
}

// A coupon applies while it is enabled, inside its window and under its maximum.
export function couponRefusal(coupon: CouponRecord, nowIso: string): string | null {
  if (!coupon.enabled) return `The coupon ${coupon.code} is not active.`
  if (coupon.starts_at && nowIso < coupon.starts_at) return `The coupon ${coupon.code} is not valid yet.`
  if (coupon.expires_at && nowIso >= coupon.expires_at) return `The coupon ${coupon.code} has expired.`
  if (coupon.max_redemptions !== null && coupon.redemption_count >= coupon.max_redemptions) {
    return `The coupon ${coupon.code} has been used up.`
  }
  return null
}

export function discountCents(coupon: CouponRecord | null, baseCents: number): number {
  if (!coupon) return 0
  const value = cents(coupon.discount_value)
  // Percent values are kept in hundredths too: 20.00 % of 7900 cents is 1580.
  const off = coupon.discount_type === "percent" ? Math.round((baseCents * value) / 10_000) : value
  return Math.min(baseCents, off)
}

export function nextInvoiceNumber(prefix: string, year: number, orders: readonly OrderRecord[]): string {
  const head = `${prefix}-${year}-`
  const used = orders.map((o) => o.invoice_number).filter((n) => n.startsWith(head)).map((n) => Number(n.slice(head.length)) || 0)
  return head + String(Math.max(0, ...used) + 1).padStart(4, "0")
}

export interface CheckoutContext {
  catalogue: Catalogue
  orders: readonly OrderRecord[]
  invoicePrefix: string
  nowMs: number
  newOrderId: () => string
}

// The new order (pending) and the coupon it redeems. Nothing is changed here: the caller stores
// the order and counts the redemption.
export function checkout(request: CheckoutRequest, context: CheckoutContext): { order: OrderRecord; coupon: CouponRecord | null } {
  const nowIso = new Date(context.nowMs).toISOString().replace(/\.\d{3}Z$/, "Z")
  const { catalogue } = context
  const product = catalogue.products.find((p) => p.code.toLowerCase() === request.product_code.toLowerCase())
  if (!product || !product.enabled) throw badRequest(`There is no product ${request.product_code} for sale.`)
  let coupon: CouponRecord | null = null
  if (request.coupon_code) {
    coupon = catalogue.coupons.find((c) => c.code.toLowerCase() === request.coupon_code.toLowerCase()) ?? null
    if (!coupon) throw badRequest(`There is no coupon ${request.coupon_code}.`)
    const refusal = couponRefusal(coupon, nowIso)
    if (refusal) throw badRequest(refusal)
  }
  let affiliate: AffiliateRecord | null = null
  if (request.affiliate_code) {
    affiliate = catalogue.affiliates.find((a) => a.code.toLowerCase() === request.affiliate_code.toLowerCase()) ?? null
    if (!affiliate || !affiliate.enabled) throw badRequest(`There is no active affiliate ${request.affiliate_code}.`)
  }
  const base = cents(product.price_usd)
  const off = discountCents(coupon, base)
  const id = context.newOrderId()
  const order: OrderRecord = {
    id,
    created_at: nowIso,
    customer_name: request.customer_name,
    customer_email: request.customer_email,
    product: { id: product.id, name: product.name, code: product.code },
    provider: request.provider,
    status: "pending",
    base_amount_usd: money(base),
    discount_usd: money(off),
    final_amount_usd: money(base - off),
    coupon_code: coupon?.code ?? "",
    affiliate_code: affiliate?.code ?? "",
    commission_usd: "0.00",
    invoice_number: nextInvoiceNumber(context.invoicePrefix, new Date(context.nowMs).getUTCFullYear(), context.orders),
    payment_url: `/checkout/${encodeURIComponent(id)}`,
    tx_hash: "",
    failure_reason: "",
    paid_at: null,
    license_key: "",
    terms: termsOf(product),
  }
  return { order, coupon }
}

export function termsOf(product: ProductRecord): LicenseTerms {
  return {
    max_activations: product.max_activations,
    // 0 days, or none, is a key that never expires.
    duration_days: product.duration_days || null,
    subscription_tier: product.subscription_tier,
    release_channel: product.release_channel,
    entitlements: [...product.entitlements],
  }
}

// ---- moves ---------------------------------------------------------------------------------------------

export type OrderMove = "mark-paid" | "mark-failed" | "chargeback"

// Refuses a move the order's status does not allow, with the reason.
export function checkMove(order: OrderRecord, move: OrderMove): void {
  const refusals: Record<OrderMove, Partial<Record<OrderStatus, string>>> = {
    // A failed payment that went through after all may still be recorded as paid.
    "mark-paid": {
      paid: "This order is already paid.",
      chargeback: "This order was charged back; it cannot be marked as paid.",
    },
    "mark-failed": {
      failed: "This order is already marked as failed.",
      paid: "This order is paid; record a chargeback instead.",
      chargeback: "This order was charged back; it cannot be marked as failed.",
    },
    chargeback: {
      pending: "Only a paid order can be charged back.",
      failed: "Only a paid order can be charged back.",
      chargeback: "This order is already charged back.",
    },
  }
  const refusal = refusals[move][order.status]
  if (refusal) throw conflict(refusal)
}

export function commissionCents(order: OrderRecord, affiliate: AffiliateRecord): number {
  return Math.round((cents(order.final_amount_usd) * affiliate.commission_percent) / 100)
}

// Adds (or with -1 takes back) one paid order and its commission to the affiliate's figures.
export function accrue(affiliate: AffiliateRecord, commission: number, sign: 1 | -1): void {
  affiliate.stats = {
    paid_orders: Math.max(0, affiliate.stats.paid_orders + sign),
    commission_usd: money(Math.max(0, cents(affiliate.stats.commission_usd) + sign * commission)),
  }
}

// ---- fraud queue ---------------------------------------------------------------------------------------

export interface FraudEntry {
  customer_email: string
  attempts: number
  failed: number
  paid: number
  chargebacks: number
  last_order_at: string
  risk_level: "review" | "high"
}

// Customers whose payments keep failing or come back: two failures ask for a review; four
// failures or any chargeback are high risk. Highest risk first, then most failures, then latest.
export function fraudQueue(orders: readonly OrderRecord[]): FraudEntry[] {
  const byCustomer = new Map<string, Omit<FraudEntry, "risk_level">>()
  for (const order of orders) {
    const email = order.customer_email.trim().toLowerCase()
    if (!email) continue
    const entry = byCustomer.get(email) ?? { customer_email: email, attempts: 0, failed: 0, paid: 0, chargebacks: 0, last_order_at: "" }
    entry.attempts += 1
    if (order.status === "failed") entry.failed += 1
    if (order.status === "paid") entry.paid += 1
    if (order.status === "chargeback") entry.chargebacks += 1
    if (order.created_at > entry.last_order_at) entry.last_order_at = order.created_at
    byCustomer.set(email, entry)
  }
  const rank = { high: 0, review: 1 }
  return [...byCustomer.values()]
    .map((e): FraudEntry | null =>
      e.chargebacks > 0 || e.failed >= 4 ? { ...e, risk_level: "high" } : e.failed >= 2 ? { ...e, risk_level: "review" } : null,
    )
    .filter((e): e is FraudEntry => e !== null)
    .sort((a, b) => rank[a.risk_level] - rank[b.risk_level] || b.failed - a.failed || b.last_order_at.localeCompare(a.last_order_at))
}

// ---- invoice export ------------------------------------------------------------------------------------

const invoiceColumns: [string, (o: OrderRecord) => string][] = [
  ["invoice_number", (o) => o.invoice_number],
  ["order_id", (o) => o.id],
  ["created_at", (o) => o.created_at],
  ["paid_at", (o) => o.paid_at ?? ""],
  ["status", (o) => o.status],
  ["customer_name", (o) => o.customer_name],
  ["customer_email", (o) => o.customer_email],
  ["product_code", (o) => o.product.code],
  ["product_name", (o) => o.product.name],
  ["provider", (o) => o.provider],
  ["base_amount_usd", (o) => o.base_amount_usd],
  ["discount_usd", (o) => o.discount_usd],
  ["final_amount_usd", (o) => o.final_amount_usd],
  ["coupon_code", (o) => o.coupon_code],
  ["affiliate_code", (o) => o.affiliate_code],
  ["tx_hash", (o) => o.tx_hash],
  ["failure_reason", (o) => o.failure_reason],
]

// Spreadsheets run a cell that starts with one of these as a formula; a leading apostrophe keeps
// it text. Tab and carriage return are on the list because some programs skip them first.
const FORMULA_START = /^[=+\-@\t\r]/

export function csvCell(value: string): string {
  const inert = FORMULA_START.test(value) ? `'${value}` : value
  return `"${inert.replace(/"/g, '""')}"`
}

// RFC 4180: CRLF between records, every field quoted, quotes doubled, line breaks kept inside.
export function invoicesCsv(orders: readonly OrderRecord[]): string {
  const lines = [invoiceColumns.map(([name]) => csvCell(name)).join(",")]
  for (const order of orders) lines.push(invoiceColumns.map(([, read]) => csvCell(read(order))).join(","))
  return lines.join("\r\n") + "\r\n"
}
