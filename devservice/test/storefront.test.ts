import assert from "node:assert/strict"
import { after, before, describe, test } from "node:test"
import type { Fixture } from "../src/store.ts"
import { fixture, startService, type TestService } from "./helpers.ts"

// The small fixture, with a flag the products may grant and one affiliate.
const seed: Fixture = structuredClone(fixture)
Object.assign(seed.apps.find((app) => app.id === "app_web")!, {
  growth: { flags: [{ id: "flag_1", code: "beta", name: "Beta" }] },
  storefront: { affiliates: [{ id: 1, code: "jo", label: "Jo", commission_percent: 10, stats: { paid_orders: 0, commission_usd: "0.00" } }] },
})

let service: TestService
let owner: string
let editor: string
let viewer: string
before(async () => {
  service = await startService({}, {}, seed)
  ;[owner, editor, viewer] = await Promise.all(["owner@example.test", "editor@example.test", "viewer@example.test"].map((email) => service.signIn(email)))
})
after(() => service.close())

const storefront = async (token = owner) => (await service.call("GET", "/apps/app_web/workspace-ops", { token })).body.storefront
const buy = (body: object) => service.call("POST", "/__dev/apps/app_web/checkout", { body: { customer_email: "buyer@example.test", ...body } })

describe("a sale from product to key", () => {
  test("create, buy with a coupon and an affiliate, pay, then charge back", async () => {
    let reply = await service.call("POST", "/apps/app_web/products", {
      token: editor,
      body: { code: "pro", name: "Pro", price_usd: "50.00", billing_interval: "yearly", duration_days: 365, max_activations: 3, included_entitlements: "beta", subscription_tier: "pro", release_channel: "beta", sort_order: 0 },
    })
    assert.equal(reply.status, 200, reply.body.message)
    reply = await service.call("POST", "/apps/app_web/coupons", { token: owner, body: { code: "HALF", discount_type: "percent", discount_value: "50", max_redemptions: 1 } })
    assert.equal(reply.status, 200, reply.body.message)

    reply = await buy({ product_code: "pro", coupon_code: "half", affiliate_code: "jo", customer_name: "Ada" })
    assert.equal(reply.status, 201, reply.body.message)
    const order = reply.body.order
    assert.deepEqual([order.status, order.base_amount_usd, order.final_amount_usd, order.payment_url], ["pending", "50.00", "25.00", `/checkout/${order.id}`])
    assert.match(order.invoice_number, /^[A-Z0-9]+-\d{4}-0001$/)
    assert.equal((await buy({ product_code: "pro", coupon_code: "HALF" })).status, 400, "the coupon's one redemption is taken")

    let store = await storefront()
    assert.equal(store.coupons[0].redemption_count, 1)
    assert.deepEqual(store.summary, { product_count: 1, revenue_usd: "0.00", pending_orders: 1 })

    reply = await service.call("POST", `/apps/app_web/orders/${order.id}/chargeback`, { token: owner, body: { reason: "" } })
    assert.deepEqual([reply.status, reply.body.message], [409, "Only a paid order can be charged back."])
    reply = await service.call("POST", `/apps/app_web/orders/${order.id}/mark-paid`, { token: viewer, body: { tx_hash: "" } })
    assert.equal(reply.status, 403)

    reply = await service.call("POST", `/apps/app_web/orders/${order.id}/mark-paid`, { token: editor, body: { tx_hash: "0xabc" } })
    assert.equal(reply.status, 200, reply.body.message)
    const keys = (await service.call("GET", "/apps/app_web/keys", { token: owner })).body.keys
    const issued = keys.find((k: { note: string }) => k.note.includes(order.id))
    assert.ok(issued, "a key was issued")
    assert.match(reply.body.message, new RegExp(issued.key))
    assert.deepEqual([issued.max_activations, issued.duration_days, issued.status], [3, 365, "active"])
    const app = service.state.apps.find((a) => a.id === "app_web")!
    assert.deepEqual(app.growth.customers.find((c) => c.key_id === issued.id), {
      key_id: issued.id, customer_email: "buyer@example.test", subscription_tier: "pro", region: "", release_channel: "beta",
    })
    assert.deepEqual(app.growth.entitlements.filter((e) => e.key_id === issued.id).map((e) => [e.feature_code, e.source]), [["beta", "purchase"]])

    store = await storefront()
    assert.deepEqual(store.summary, { product_count: 1, revenue_usd: "25.00", pending_orders: 0 })
    assert.deepEqual(store.affiliates[0].stats, { paid_orders: 1, commission_usd: "2.50" })
    assert.equal(store.orders[0].payment_url, "", "a paid order has no checkout")

    reply = await service.call("POST", `/apps/app_web/orders/${order.id}/mark-paid`, { token: owner, body: { tx_hash: "" } })
    assert.deepEqual([reply.status, reply.body.message], [409, "This order is already paid."])
    reply = await service.call("POST", `/apps/app_web/orders/${order.id}/mark-failed`, { token: owner, body: { reason: "x" } })
    assert.equal(reply.status, 409)

    reply = await service.call("POST", `/apps/app_web/orders/${order.id}/chargeback`, { token: owner, body: { reason: "Chargeback" } })
    assert.equal(reply.status, 200, reply.body.message)
    store = await storefront()
    assert.equal(store.orders[0].status, "chargeback")
    assert.equal(store.orders[0].failure_reason, "Chargeback")
    assert.deepEqual(store.affiliates[0].stats, { paid_orders: 0, commission_usd: "0.00" })
    assert.equal(store.summary.revenue_usd, "0.00")
    assert.deepEqual(store.fraud_queue.map((e: { customer_email: string; risk_level: string }) => [e.customer_email, e.risk_level]), [["buyer@example.test", "high"]])
    const revoked = (await service.call("GET", "/apps/app_web/keys", { token: owner })).body.keys.find((k: { id: string }) => k.id === issued.id)
    assert.equal(revoked.status, "revoked")
  })

  test("a failed order gives its coupon back and may still be paid once", async () => {
    await service.call("POST", "/apps/app_web/coupons", { token: owner, body: { code: "TEN", discount_type: "fixed", discount_value: "10", max_redemptions: null } })
    const { order } = (await buy({ product_code: "pro", coupon_code: "TEN", customer_email: "again@example.test" })).body
    const count = async () => (await storefront()).coupons.find((c: { code: string }) => c.code === "TEN").redemption_count
    assert.equal(await count(), 1)
    let reply = await service.call("POST", `/apps/app_web/orders/${order.id}/mark-failed`, { token: owner, body: { reason: "card declined" } })
    assert.equal(reply.status, 200)
    assert.equal(await count(), 0)
    reply = await service.call("POST", `/apps/app_web/orders/${order.id}/mark-failed`, { token: owner, body: { reason: "" } })
    assert.deepEqual([reply.status, reply.body.message], [409, "This order is already marked as failed."])
    reply = await service.call("POST", `/apps/app_web/orders/${order.id}/mark-paid`, { token: owner, body: { tx_hash: "late" } })
    assert.equal(reply.status, 200)
    assert.equal(await count(), 1)
    reply = await service.call("POST", `/apps/app_web/orders/${order.id}/mark-paid`, { token: owner, body: { tx_hash: "late" } })
    assert.equal(reply.status, 409)
  })
})

describe("catalogue routes", () => {
  test("clear refusals and partners by code", async () => {
    const cases: [string, string, object, number, RegExp][] = [
      ["/apps/app_web/products", editor, { code: "x1", price_usd: "10", included_entitlements: "" }, 400, /two places/],
      ["/apps/app_web/products", editor, { code: "x2", price_usd: "10.00", included_entitlements: "nope" }, 400, /Unknown entitlement code: nope/],
      ["/apps/app_web/products", viewer, { code: "x3", price_usd: "10.00" }, 403, /cannot change this app's store/],
      ["/apps/app_web/coupons", owner, { code: "BIG", discount_type: "fixed", discount_value: "999.00" }, 400, /above the price of every product/],
      ["/apps/app_web/affiliates", owner, { code: "sub", parent_affiliate_id: 42, commission_percent: 10 }, 400, /no affiliate with the ID 42/],
      ["/apps/app_web/affiliates", editor, { code: "sub", commission_percent: 10 }, 403, /affiliates and resellers/],
    ]
    for (const [path, token, body, status, message] of cases) {
      const reply = await service.call("POST", path, { token, body })
      assert.equal(reply.status, status, `${path} ${JSON.stringify(body)}: ${reply.body.message}`)
      assert.match(reply.body.message, message)
    }
    let reply = await service.call("POST", "/apps/app_web/affiliates", { token: owner, body: { code: "team/eu", commission_percent: 20, parent_affiliate_id: 1 } })
    assert.equal(reply.status, 200, reply.body.message)
    reply = await service.call("POST", "/apps/app_web/affiliates", { token: owner, body: { id: 1, code: "jo", commission_percent: 10, parent_affiliate_id: reply.body.affiliate.id } })
    assert.match(reply.body.message, /cannot sit under itself/)
    reply = await service.call("POST", `/apps/app_web/affiliates/${encodeURIComponent("team/eu")}/delete`, { token: owner })
    assert.equal(reply.status, 200)
    assert.deepEqual((await storefront()).affiliates.map((a: { code: string }) => a.code), ["jo"])
  })
})

describe("invoice export", () => {
  test("RFC 4180 CSV for the export right only, with formulas made inert", async () => {
    await buy({ product_code: "pro", customer_name: '=HYPERLINK("http://x","a, \"b\"")', customer_email: "csv@example.test" })
    const get = (token: string) => fetch(`${service.base}/apps/app_web/invoices/export.csv`, { headers: { Authorization: `Bearer ${token}` } })
    assert.equal((await get(editor)).status, 403, "editors lack export_invoices")
    const response = await get(owner)
    assert.equal(response.status, 200)
    assert.match(response.headers.get("content-type") ?? "", /^text\/csv/)
    assert.match(response.headers.get("content-disposition") ?? "", /attachment; filename="app_web-invoices.csv"/)
    const csv = await response.text()
    assert.ok(csv.endsWith("\r\n"))
    const line = csv.split("\r\n").find((l) => l.includes("csv@example.test"))!
    assert.ok(line.includes(`"'=HYPERLINK(""http://x"",""a, \""b\"""")"`), line)
  })
})
