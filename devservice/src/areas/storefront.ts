// The store of an app: products, coupons, affiliates and resellers, orders with their moves, the
// invoice export and the fraud queue; the workspace-ops record's `storefront` member. The rules live
// in storefront-catalog.ts and storefront-orders.ts; this module keeps the data and answers the routes.
import { can, recordLog, type Actor } from "../access.ts"
import { appRoute, publicRoute, type AppCall, type Area, type Call } from "../area.ts"
import { forbidden, notFound, RawAnswer } from "../http.ts"
import type { PermissionCode } from "../permissions.ts"
import { licenseKeyText, newId } from "../security.ts"
import type { AppRecord, Store } from "../store.ts"
import { stamp, text, type Json } from "../values.ts"
import { normalEntitlement } from "./features.ts"
import type { KeyRecord } from "./keys.ts"
import {
  checkAffiliate, checkCoupon, checkProduct, money, upsert, type AffiliateRecord, type CouponRecord, type ProductRecord,
} from "./storefront-catalog.ts"
import {
  accrue, checkMove, checkout, commissionCents, fraudQueue, invoicesCsv, readCheckout, termsOf, type OrderMove, type OrderRecord,
  type OrderStatus,
} from "./storefront-orders.ts"

export interface StorefrontData {
  products: ProductRecord[]
  coupons: CouponRecord[]
  affiliates: AffiliateRecord[]
  orders: OrderRecord[]
}

const storeProviders = [
  { code: "stripe", label: "Stripe", configured: false, hosted: true },
  { code: "paypal", label: "PayPal", configured: false, hosted: true },
  { code: "crypto", label: "Crypto", configured: false, hosted: false },
]

const DAY_MS = 86_400_000

export function paidRevenueUsd(orders: readonly { status: string; final_amount_usd: string }[]): number {
  return orders.filter((o) => o.status === "paid").reduce((sum, o) => sum + Number(o.final_amount_usd || 0), 0)
}

// The store is run by people with the storefront right, or billing managers; partners also by
// people with the affiliates right.
function requireAny(call: AppCall, codes: PermissionCode[], message: string): void {
  if (!codes.some((code) => can(call.access, code))) throw forbidden(message)
}

const requireStore = (call: AppCall) =>
  requireAny(call, ["manage_storefront", "manage_billing"], "Your role cannot change this app's store.")
const requirePartners = (call: AppCall) =>
  requireAny(call, ["manage_affiliates", "manage_billing"], "Your role cannot change this app's affiliates and resellers.")

const featureCodes = (app: AppRecord) => app.growth.flags.map((flag) => flag.code)

// ---- catalogue -----------------------------------------------------------------------------------

function saveProduct(call: AppCall): Json {
  requireStore(call)
  const { app } = call
  const product = checkProduct(call.body, app.storefront, featureCodes(app), () => newId("prd_"))
  const change = upsert(app.storefront.products, product)
  recordLog(call, { event: `product_${change === "created" ? "create" : "update"}`, category: "store", summary: `Product ${product.code} ${change}`, subject_type: "product", subject_key: product.code })
  return { message: `Product ${product.code} ${change}.`, product }
}

function deleteProduct(call: AppCall): Json {
  requireStore(call)
  const { app, params } = call
  const product = app.storefront.products.find((p) => p.id === params.productId)
  if (!product) throw notFound("Product not found.")
  // Orders keep their own copy of what was bought.
  app.storefront.products = app.storefront.products.filter((p) => p !== product)
  recordLog(call, { event: "product_delete", category: "store", summary: `Product ${product.code} deleted`, subject_type: "product", subject_key: product.code })
  return { message: `Product ${product.code} deleted.` }
}

function saveCoupon(call: AppCall): Json {
  requireStore(call)
  const { app } = call
  const coupon = checkCoupon(call.body, app.storefront, () => newId("cpn_"))
  const change = upsert(app.storefront.coupons, coupon)
  recordLog(call, { event: `coupon_${change === "created" ? "create" : "update"}`, category: "store", summary: `Coupon ${coupon.code} ${change}`, subject_type: "coupon", subject_key: coupon.code })
  return { message: `Coupon ${coupon.code} ${change}.`, coupon }
}

function deleteCoupon(call: AppCall): Json {
  requireStore(call)
  const { app, params } = call
  const coupon = app.storefront.coupons.find((c) => c.id === params.couponId)
  if (!coupon) throw notFound("Coupon not found.")
  app.storefront.coupons = app.storefront.coupons.filter((c) => c !== coupon)
  recordLog(call, { event: "coupon_delete", category: "store", summary: `Coupon ${coupon.code} deleted`, subject_type: "coupon", subject_key: coupon.code })
  return { message: `Coupon ${coupon.code} deleted.` }
}

function saveAffiliate(call: AppCall): Json {
  requirePartners(call)
  const { app } = call
  const partner = checkAffiliate(call.body, app.storefront)
  const change = upsert(app.storefront.affiliates, partner)
  recordLog(call, { event: `affiliate_${change === "created" ? "create" : "update"}`, category: "store", summary: `Affiliate ${partner.code} ${change}`, subject_type: "affiliate", subject_key: partner.code })
  return { message: `Affiliate ${partner.code} ${change}.`, affiliate: partner }
}

function deleteAffiliate(call: AppCall): Json {
  requirePartners(call)
  const { app, params } = call
  const partner = app.storefront.affiliates.find((a) => a.code === params.code)
  if (!partner) throw notFound("Affiliate not found.")
  app.storefront.affiliates = app.storefront.affiliates.filter((a) => a !== partner)
  // Partners under it now stand on their own rather than under a missing parent.
  for (const other of app.storefront.affiliates) if (other.parent_affiliate_id === partner.id) other.parent_affiliate_id = null
  recordLog(call, { event: "affiliate_delete", category: "store", summary: `Affiliate ${partner.code} deleted`, subject_type: "affiliate", subject_key: partner.code })
  return { message: `Affiliate ${partner.code} deleted.` }
}

// ---- orders ----------------------------------------------------------------------------------------

const orderMoves: OrderMove[] = ["mark-paid", "mark-failed", "chargeback"]

function couponOf(app: AppRecord, order: OrderRecord): CouponRecord | undefined {
  return order.coupon_code ? app.storefront.coupons.find((c) => c.code.toLowerCase() === order.coupon_code.toLowerCase()) : undefined
}

function affiliateOf(app: AppRecord, order: OrderRecord): AffiliateRecord | undefined {
  return order.affiliate_code ? app.storefront.affiliates.find((a) => a.code === order.affiliate_code) : undefined
}

// The key the customer receives, on the terms of the product when it was bought.
function issueKey(store: Store, app: AppRecord, order: OrderRecord): KeyRecord {
  const now = store.now()
  const terms = order.terms
  const key: KeyRecord = {
    id: newId("key_"),
    key: licenseKeyText(app.key_prefix),
    note: `Order ${order.id} (${order.customer_email})`,
    revoked: false,
    paused: false,
    first_hwid: null,
    first_ip: null,
    max_activations: terms.max_activations,
    duration_days: terms.duration_days,
    expires_at: terms.duration_days ? stamp(now + terms.duration_days * DAY_MS) : null,
    created_at: stamp(now),
  }
  app.keys.push(key)
  app.growth.customers.push({
    key_id: key.id, customer_email: order.customer_email, subscription_tier: terms.subscription_tier, region: "",
    release_channel: terms.release_channel,
  })
  for (const code of terms.entitlements) {
    app.growth.entitlements.push(normalEntitlement({ key_id: key.id, feature_code: code, source: "purchase", expires_at: key.expires_at }, key.created_at))
  }
  return key
}

// Moves an order to paid, failed or charged back, for whoever does it: someone at the dashboard, or
// the customer paying on the checkout page. The move is logged under them (which also raises the
// order's alert). A payment issues the key, returned with the message.
export function applyOrderMove(actor: Actor, order: OrderRecord, move: OrderMove, body: Json): { message: string; key?: KeyRecord } {
  const { app, store } = actor
  checkMove(order, move)
  const from = order.status
  const coupon = couponOf(app, order)
  const affiliate = affiliateOf(app, order)
  let message: string
  let issued: KeyRecord | undefined
  if (move === "mark-paid") {
    order.status = "paid"
    order.tx_hash = text(body.tx_hash).slice(0, 200)
    order.paid_at = store.stamp()
    // A failed order gave its coupon back; paid after all, it takes it again.
    if (from === "failed" && coupon) coupon.redemption_count += 1
    if (affiliate) {
      const commission = commissionCents(order, affiliate)
      order.commission_usd = money(commission)
      accrue(affiliate, commission, 1)
    }
    issued = issueKey(store, app, order)
    order.license_key = issued.key
    message = `Order marked as paid. Key ${issued.key} issued to ${order.customer_email}.`
  } else if (move === "mark-failed") {
    order.status = "failed"
    order.failure_reason = text(body.reason).slice(0, 500)
    if (coupon) coupon.redemption_count = Math.max(0, coupon.redemption_count - 1)
    message = "Order marked as failed."
  } else {
    order.status = "chargeback"
    order.failure_reason = text(body.reason).slice(0, 500) || "Chargeback"
    if (affiliate && order.commission_usd !== "0.00") accrue(affiliate, Math.round(Number(order.commission_usd) * 100), -1)
    order.commission_usd = "0.00"
    // The money went back, so the key stops working.
    const key = app.keys.find((k) => k.key === order.license_key)
    if (key) key.revoked = true
    message = key ? `Order marked as chargeback. Key ${key.key} revoked.` : "Order marked as chargeback."
  }
  recordLog(actor, { event: `order_${move.replace("-", "_")}`, category: "store", summary: `Order ${order.id}: ${from} to ${order.status}`, subject_type: "order", subject_key: order.id })
  return { message, key: issued }
}

function moveOrder(call: AppCall): Json {
  const { app, params, body } = call
  const move = params.move as OrderMove
  if (!orderMoves.includes(move)) throw notFound("No such endpoint.")
  requireStore(call)
  const order = app.storefront.orders.find((o) => o.id === params.orderId)
  if (!order) throw notFound("Order not found.")
  return { message: applyOrderMove(call, order, move, body).message }
}

function exportInvoices(call: AppCall): RawAnswer {
  if (!can(call.access, "export_invoices")) throw forbidden("Your role cannot export invoices for this app.")
  const { app } = call
  recordLog(call, { event: "invoices_export", category: "store", summary: `Exported ${app.storefront.orders.length} invoices`, subject_type: "app", subject_key: app.id })
  return new RawAnswer("text/csv; charset=utf-8", invoicesCsv(app.storefront.orders), `${app.id}-invoices.csv`)
}

// A customer buys on the app's store: the new order, waiting for its payment, with the coupon's
// redemption counted.
export function placeOrder(store: Store, app: AppRecord, body: Json): OrderRecord {
  const request = readCheckout(body)
  const { order, coupon } = checkout(request, {
    catalogue: app.storefront,
    orders: app.storefront.orders,
    invoicePrefix: app.key_prefix,
    nowMs: store.now(),
    newOrderId: () => newId("ord_"),
  })
  if (coupon) coupon.redemption_count += 1
  app.storefront.orders.push(order)
  return order
}

// The order with this id, in whichever app it was placed.
export function findOrder(store: Store, orderId: string): { app: AppRecord; order: OrderRecord } | undefined {
  for (const app of store.apps) {
    const order = app.storefront.orders.find((o) => o.id === orderId)
    if (order) return { app, order }
  }
  return undefined
}

// Development stand-in for the store page's checkout, for scripts and tests.
function createCheckout(call: Call): Json {
  const app = call.store.apps.find((a) => a.id === call.params.id)
  if (!app) throw notFound("App not found.")
  const order = placeOrder(call.store, app, call.body)
  return { message: `Order ${order.id} created for ${order.final_amount_usd} USD.`, order: orderView(order) }
}

// ---- what the page reads -----------------------------------------------------------------------------

function orderView(order: OrderRecord): Json {
  const { terms: _terms, ...shown } = order
  // Only an order still waiting for its payment has a checkout to open.
  return { ...structuredClone(shown), payment_url: order.status === "pending" ? order.payment_url : "" }
}

function storefrontSummary({ app }: AppCall): Json {
  const { products, coupons, affiliates, orders } = app.storefront
  const byOrder = <T extends { sort_order: number; code: string }>(a: T, b: T) => a.sort_order - b.sort_order || a.code.localeCompare(b.code)
  return {
    summary: {
      product_count: products.length,
      revenue_usd: paidRevenueUsd(orders).toFixed(2),
      pending_orders: orders.filter((o) => o.status === "pending").length,
    },
    providers: storeProviders.map((p) => ({ ...p })),
    products: structuredClone(products).sort(byOrder),
    coupons: structuredClone(coupons),
    affiliates: structuredClone(affiliates),
    // Newest first.
    orders: [...orders].reverse().map(orderView),
    fraud_queue: fraudQueue(orders),
  }
}

// ---- seed data -----------------------------------------------------------------------------------------

type Loose<T> = { [K in keyof T]?: unknown }
const str = (value: unknown, fallback = "") => (typeof value === "string" ? value : fallback)
const num = (value: unknown, fallback: number) => (typeof value === "number" && Number.isFinite(value) ? value : fallback)
const numOrNull = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : null)

function seedProduct(raw: Loose<ProductRecord>): ProductRecord {
  return {
    id: str(raw.id) || newId("prd_"),
    code: str(raw.code),
    name: str(raw.name),
    description: str(raw.description),
    price_usd: str(raw.price_usd, "0.00"),
    billing_interval: str(raw.billing_interval, "one_time"),
    duration_days: numOrNull(raw.duration_days),
    max_activations: num(raw.max_activations, 1),
    entitlements: Array.isArray(raw.entitlements) ? raw.entitlements.map(String) : [],
    subscription_tier: str(raw.subscription_tier),
    trial_days: numOrNull(raw.trial_days),
    release_channel: str(raw.release_channel, "stable"),
    enabled: raw.enabled !== false,
    sort_order: num(raw.sort_order, 0),
  }
}

function seedCoupon(raw: Loose<CouponRecord>): CouponRecord {
  return {
    id: str(raw.id) || newId("cpn_"),
    code: str(raw.code),
    discount_type: raw.discount_type === "fixed" ? "fixed" : "percent",
    discount_value: str(raw.discount_value, "0.00"),
    max_redemptions: numOrNull(raw.max_redemptions) || null,
    starts_at: str(raw.starts_at) || null,
    expires_at: str(raw.expires_at) || null,
    enabled: raw.enabled !== false,
    redemption_count: num(raw.redemption_count, 0),
  }
}

function seedAffiliate(raw: Loose<AffiliateRecord>, index: number): AffiliateRecord {
  const stats = (raw.stats ?? {}) as Json
  return {
    id: num(raw.id, index + 1),
    code: str(raw.code),
    label: str(raw.label),
    email: str(raw.email),
    commission_percent: num(raw.commission_percent, 15),
    kind: str(raw.kind, "affiliate"),
    parent_affiliate_id: numOrNull(raw.parent_affiliate_id),
    payout_notes: str(raw.payout_notes),
    sales_permissions: (raw.sales_permissions ?? {}) as Record<string, boolean>,
    enabled: raw.enabled !== false,
    stats: { paid_orders: num(stats.paid_orders, 0), commission_usd: str(stats.commission_usd, "0.00") },
  }
}

const statuses: OrderStatus[] = ["pending", "paid", "failed", "chargeback"]

function seedOrder(raw: Loose<OrderRecord>, products: ProductRecord[], created: string): OrderRecord {
  const product = (raw.product ?? {}) as Json
  const bought = products.find((p) => p.code === product.code)
  const base = str(raw.base_amount_usd, "0.00")
  const final = str(raw.final_amount_usd, base)
  return {
    id: str(raw.id) || newId("ord_"),
    created_at: str(raw.created_at, created),
    customer_name: str(raw.customer_name),
    customer_email: str(raw.customer_email),
    product: { id: bought?.id ?? "", name: str(product.name, bought?.name ?? ""), code: str(product.code) },
    provider: str(raw.provider, "stripe"),
    status: statuses.includes(raw.status as OrderStatus) ? (raw.status as OrderStatus) : "pending",
    base_amount_usd: base,
    discount_usd: str(raw.discount_usd, money(Math.max(0, Math.round(Number(base) * 100) - Math.round(Number(final) * 100)))),
    final_amount_usd: final,
    coupon_code: str(raw.coupon_code),
    affiliate_code: str(raw.affiliate_code),
    commission_usd: str(raw.commission_usd, "0.00"),
    invoice_number: str(raw.invoice_number),
    payment_url: str(raw.payment_url),
    tx_hash: str(raw.tx_hash),
    failure_reason: str(raw.failure_reason),
    paid_at: str(raw.paid_at) || null,
    license_key: str(raw.license_key),
    terms: bought ? termsOf(bought) : { max_activations: 1, duration_days: null, subscription_tier: "", release_channel: "stable", entitlements: [] },
  }
}

export const storefrontArea: Area = {
  name: "storefront",
  routes: [
    appRoute("POST", "/apps/:id/products", saveProduct),
    appRoute("POST", "/apps/:id/products/:productId/delete", deleteProduct),
    appRoute("POST", "/apps/:id/coupons", saveCoupon),
    appRoute("POST", "/apps/:id/coupons/:couponId/delete", deleteCoupon),
    appRoute("POST", "/apps/:id/affiliates", saveAffiliate),
    appRoute("POST", "/apps/:id/affiliates/:code/delete", deleteAffiliate),
    appRoute("POST", "/apps/:id/orders/:orderId/:move", moveOrder),
    appRoute("GET", "/apps/:id/invoices/export.csv", exportInvoices),
  ],
  devRoutes: [publicRoute("POST", "/apps/:id/checkout", createCheckout, 201)],
  blankApp: () => ({ storefront: { products: [], coupons: [], affiliates: [], orders: [] } }),
  seedApp(app, fixture, created) {
    const seed = (fixture.storefront ?? {}) as Json
    const list = (value: unknown) => (Array.isArray(value) ? (value as Json[]) : [])
    const products = list(seed.products).map(seedProduct)
    app.storefront = {
      products,
      coupons: list(seed.coupons).map(seedCoupon),
      affiliates: list(seed.affiliates).map(seedAffiliate),
      orders: list(seed.orders).map((o) => seedOrder(o, products, created)),
    }
  },
  summary: {
    member: "storefront",
    permission: ["view_billing", "manage_billing", "manage_storefront", "manage_affiliates", "export_invoices"],
    build: storefrontSummary,
  },
}
