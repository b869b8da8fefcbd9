// The store page (the app's products for sale, a coupon and the buyer's e-mail start a checkout)
// and an order's checkout page (a test payment that pays or fails the order; the key issued on
// payment is shown once).
import type { Actor } from "../access.ts"
import type { ProductRecord } from "../areas/storefront-catalog.ts"
import { applyOrderMove, findOrder, placeOrder } from "../areas/storefront.ts"
import type { OrderMove, OrderRecord } from "../areas/storefront-orders.ts"
import type { AppRecord } from "../store.ts"
import { brandOf, html, type Html } from "./html.ts"
import { closed, missing, notice, onPortal, refusalText, type PageAnswer, type PageCall, type PageRoute } from "./common.ts"

const INTERVALS: Record<string, string> = {
  one_time: "one-time payment",
  monthly: "per month",
  yearly: "per year",
  lifetime: "lifetime licence",
}

const PROVIDERS: [code: string, label: string][] = [
  ["stripe", "Card (Stripe)"],
  ["paypal", "PayPal"],
  ["crypto", "Crypto"],
]

const STATUS_TEXT: Record<string, string> = {
  pending: "Waiting for payment",
  paid: "Paid",
  failed: "Payment failed",
  chargeback: "Charged back",
}

function forSale(app: AppRecord): ProductRecord[] {
  return app.storefront.products
    .filter((p) => p.enabled)
    .sort((a, b) => a.sort_order - b.sort_order || a.code.localeCompare(b.code))
}

const storePath = (app: AppRecord) => `/store/${encodeURIComponent(app.portal.slug)}`
const checkoutPath = (order: OrderRecord) => `/checkout/${encodeURIComponent(order.id)}`

function storePage(call: PageCall, app: AppRecord, error = "", values = new URLSearchParams()): PageAnswer {
  const brand = brandOf(app.portal)
  const products = forSale(app)
  const action = `${storePath(app)}/checkout`
  const chosen = values.get("product_code") ?? (products.length === 1 ? products[0].code : "")
  const provider = values.get("provider") ?? "stripe"
  const form = html`<form method="post" action="${action}">
${call.tokenField(action)}
<fieldset><legend>Product</legend>
${products.map(
  (p) => html`<label class="choice"><input type="radio" name="product_code" value="${p.code}" required${p.code === chosen ? html` checked` : ""}>
<span><strong>${p.name || p.code}</strong> <span class="price">$${p.price_usd}</span> <span class="muted">${INTERVALS[p.billing_interval] ?? ""}</span>${p.description ? html`<br><span class="muted">${p.description}</span>` : ""}</span></label>`,
)}
</fieldset>
<label for="customer_email">E-mail</label>
<input type="email" id="customer_email" name="customer_email" required maxlength="200" autocomplete="email" value="${values.get("customer_email") ?? ""}">
<label for="customer_name">Name</label>
<input type="text" id="customer_name" name="customer_name" maxlength="120" autocomplete="name" value="${values.get("customer_name") ?? ""}">
<label for="coupon_code">Coupon code</label>
<input type="text" id="coupon_code" name="coupon_code" maxlength="100" value="${values.get("coupon_code") ?? ""}">
<label for="provider">Payment method</label>
<select id="provider" name="provider">
${PROVIDERS.map(([code, label]) => html`<option value="${code}"${code === provider ? html` selected` : ""}>${label}</option>`)}
</select>
<button type="submit">Continue to payment</button>
</form>`
  return {
    status: error ? 400 : 200,
    brand,
    title: "Store",
    main: html`<section>
<h1>${app.portal.hero_title || brand.name}</h1>
${error ? notice(error, "error") : ""}
${products.length ? form : html`<p>Nothing is for sale here yet.</p>`}
</section>
<p class="muted"><a href="/portal/${encodeURIComponent(app.portal.slug)}">Support and help</a></p>`,
  }
}

function startCheckout(call: PageCall, app: AppRecord): PageAnswer {
  const field = (name: string) => call.form.get(name) ?? ""
  try {
    const order = placeOrder(call.store, app, {
      product_code: field("product_code"),
      customer_email: field("customer_email"),
      customer_name: field("customer_name"),
      coupon_code: field("coupon_code"),
      provider: field("provider"),
    })
    return { redirect: checkoutPath(order) }
  } catch (error) {
    return storePage(call, app, refusalText(error), call.form)
  }
}

// ---- checkout ----------------------------------------------------------------------------------------

interface Shown {
  status?: number
  message?: Html
  // The key issued by the payment just made: shown on this answer only.
  key?: string
}

function checkoutPage(call: PageCall, app: AppRecord, order: OrderRecord, shown: Shown = {}): PageAnswer {
  const brand = brandOf(app.portal)
  const payable = order.status === "pending" || order.status === "failed"
  const provider = PROVIDERS.find(([code]) => code === order.provider)?.[1] ?? order.provider
  const button = (move: "pay" | "fail", label: string, secondary = false) => {
    const action = `${checkoutPath(order)}/${move}`
    return html`<form method="post" action="${action}">${call.tokenField(action)}<button type="submit"${secondary ? html` class="secondary"` : ""}>${label}</button></form>`
  }
  const discount = order.discount_usd && order.discount_usd !== "0.00"
  return {
    status: shown.status ?? 200,
    brand,
    title: "Checkout",
    main: html`<section>
<h1>Checkout</h1>
${shown.message ?? ""}
${shown.key
  ? html`<h2>Your licence key</h2>
<p class="key" id="licence-key">${shown.key}</p>
<p class="muted">Keep this key now: it is shown only once, on this page.</p>`
  : ""}
<dl>
<dt>Product</dt><dd>${order.product.name || order.product.code}</dd>
${order.customer_name ? html`<dt>Name</dt><dd>${order.customer_name}</dd>` : ""}
<dt>E-mail</dt><dd>${order.customer_email}</dd>
<dt>Invoice</dt><dd>${order.invoice_number || "-"}</dd>
<dt>Price</dt><dd>$${order.base_amount_usd}</dd>
${discount ? html`<dt>Discount</dt><dd>−$${order.discount_usd}${order.coupon_code ? html` (coupon ${order.coupon_code})` : ""}</dd>` : ""}
<dt>Total</dt><dd class="price">$${order.final_amount_usd}</dd>
<dt>Status</dt><dd id="order-status">${STATUS_TEXT[order.status] ?? order.status}</dd>
</dl>
</section>
${payable
  ? html`<section>
<h2>Test payment</h2>
<p class="muted">Through ${provider}. This is a test checkout: no money moves. Choose how the payment ends.</p>
<div class="actions">${button("pay", "Pay")}${order.status === "pending" ? button("fail", "Fail", true) : ""}</div>
</section>`
  : ""}
${order.status === "paid" && !shown.key
  ? html`<p class="muted">This order is paid. Its licence key was shown once, right after the payment; if it is lost, ${brand.name} support can help.</p>`
  : ""}`,
  }
}

// The order with its app, or the page to show instead.
function orderOf(call: PageCall): { app: AppRecord; order: OrderRecord } | PageAnswer {
  const found = findOrder(call.store, call.params.orderId)
  if (!found) return missing("Nothing here", "There is no order at this address.")
  if (!found.app.portal.enabled) return closed(found.app)
  return found
}

function openCheckout(call: PageCall): PageAnswer {
  const found = orderOf(call)
  return "order" in found ? checkoutPage(call, found.app, found.order) : found
}

// The customer ends the test payment; the order moves as "Mark paid" or "Mark failed" moves it on
// the dashboard, logged under the customer's address.
function endPayment(move: OrderMove) {
  return (call: PageCall): PageAnswer => {
    const found = orderOf(call)
    if (!("order" in found)) return found
    const { app, order } = found
    const customer: Actor = { store: call.store, app, ip: call.ip, user: { email: order.customer_email }, access: { role: "customer" } }
    const body = move === "mark-paid" ? { tx_hash: `test-${order.provider}-payment` } : { reason: "Test payment failed" }
    try {
      const { key } = applyOrderMove(customer, order, move, body)
      if (move !== "mark-paid") return { redirect: checkoutPath(order) }
      return checkoutPage(call, app, order, { message: notice("Payment received. Thank you!"), key: key?.key })
    } catch (error) {
      return checkoutPage(call, app, order, { status: 409, message: notice(refusalText(error), "error") })
    }
  }
}

export const storeRoutes: PageRoute[] = [
  { method: "GET", path: "/store/:slug", run: onPortal((call, app) => storePage(call, app)) },
  { method: "POST", path: "/store/:slug/checkout", run: onPortal(startCheckout) },
  { method: "GET", path: "/checkout/:orderId", run: openCheckout },
  { method: "POST", path: "/checkout/:orderId/pay", run: endPayment("mark-paid") },
  { method: "POST", path: "/checkout/:orderId/fail", run: endPayment("mark-failed") },
]
