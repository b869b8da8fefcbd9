// Products, coupons, affiliates, orders and the fraud queue: the workspace-ops record's `storefront` member.
import type { AppCall, Area } from "../area.ts"
import { text, type Json } from "../values.ts"

export interface StorefrontData {
  products: Json[]
  coupons: Json[]
  affiliates: Json[]
  orders: Json[]
}

const storeProviders = [
  { code: "stripe", label: "Stripe", configured: false, hosted: true },
  { code: "paypal", label: "PayPal", configured: false, hosted: true },
  { code: "crypto", label: "Crypto", configured: false, hosted: false },
]

export function paidRevenueUsd(orders: Json[]): number {
  return orders.filter((o) => o.status === "paid").reduce((sum, o) => sum + Number(o.final_amount_usd ?? 0), 0)
}

// Customers whose payments keep failing, worst first: two failures ask for a review, four are high risk.
function fraudQueue(orders: Json[]): Json[] {
  const byCustomer = new Map<string, { customer_email: string; attempts: number; failed: number; paid: number; last_order_at: string }>()
  for (const order of orders) {
    const email = text(order.customer_email)
    if (!email) continue
    const entry = byCustomer.get(email) ?? { customer_email: email, attempts: 0, failed: 0, paid: 0, last_order_at: "" }
    entry.attempts += 1
    if (order.status === "failed") entry.failed += 1
    if (order.status === "paid") entry.paid += 1
    const at = text(order.created_at)
    if (at > entry.last_order_at) entry.last_order_at = at
    byCustomer.set(email, entry)
  }
  return [...byCustomer.values()]
    .filter((e) => e.failed >= 2)
    .sort((a, b) => b.failed - a.failed || b.last_order_at.localeCompare(a.last_order_at))
    .map((e) => ({ ...e, risk_level: e.failed >= 4 ? "high" : "review" }))
}

function storefrontSummary({ app }: AppCall): Json {
  const { products, coupons, affiliates, orders } = app.storefront
  return {
    summary: {
      product_count: products.length,
      revenue_usd: paidRevenueUsd(orders).toFixed(2),
      pending_orders: orders.filter((o) => o.status === "pending").length,
    },
    providers: storeProviders.map((p) => ({ ...p })),
    products: structuredClone(products),
    coupons: structuredClone(coupons),
    affiliates: structuredClone(affiliates),
    orders: structuredClone(orders),
    fraud_queue: fraudQueue(orders),
  }
}

export const storefrontArea: Area = {
  name: "storefront",
  blankApp: () => ({ storefront: { products: [], coupons: [], affiliates: [], orders: [] } }),
  seedApp(app, fixture) {
    app.storefront = { ...app.storefront, ...fixture.storefront }
  },
  summary: {
    member: "storefront",
    permission: ["view_billing", "manage_billing", "manage_storefront", "manage_affiliates", "export_invoices"],
    build: storefrontSummary,
  },
}
