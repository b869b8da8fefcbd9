import assert from "node:assert/strict"
import { describe, test } from "node:test"
import { HttpError } from "../src/http.ts"
import { checkAffiliate, checkCoupon, checkProduct, type AffiliateRecord, type Catalogue, type ProductRecord } from "../src/areas/storefront-catalog.ts"
import { checkMove, checkout, csvCell, fraudQueue, invoicesCsv, readCheckout, type OrderRecord, type OrderStatus } from "../src/areas/storefront-orders.ts"

let counter = 0
const newId = () => `id_${++counter}`

function product(over: Partial<ProductRecord> = {}): ProductRecord {
  return {
    id: "prd_1", code: "pro", name: "Pro", description: "", price_usd: "79.00", billing_interval: "monthly", duration_days: 30,
    max_activations: 2, entitlements: ["beta"], subscription_tier: "pro", trial_days: null, release_channel: "stable", enabled: true,
    sort_order: 0, ...over,
  }
}

function affiliate(id: number, code: string, parent: number | null = null): AffiliateRecord {
  return {
    id, code, label: code, email: "", commission_percent: 10, kind: "affiliate", parent_affiliate_id: parent, payout_notes: "",
    sales_permissions: {}, enabled: true, stats: { paid_orders: 0, commission_usd: "0.00" },
  }
}

function catalogue(over: Partial<Catalogue> = {}): Catalogue {
  return { products: [product()], coupons: [], affiliates: [], ...over }
}

function refused(run: () => unknown, status: number, pattern: RegExp): void {
  assert.throws(run, (error: unknown) => error instanceof HttpError && error.status === status && pattern.test(error.message))
}

const productBody = { code: "new", name: "New", price_usd: "9.99", billing_interval: "monthly", included_entitlements: "" }

describe("products", () => {
  test("refusals", () => {
    const cases: [string, Record<string, unknown>, RegExp][] = [
      ["empty code", { code: "  " }, /code is required/],
      ["duplicate code, any case", { code: "PRO" }, /already exists/],
      ["price without two places", { price_usd: "9.9" }, /decimal with two places/],
      ["price as a number", { price_usd: 9.99 }, /Price must be text/],
      ["negative price", { price_usd: "-1.00" }, /decimal with two places/],
      ["unknown entitlement", { included_entitlements: "beta, nope, gone" }, /Unknown entitlement codes: nope, gone/],
      ["max activations 0", { max_activations: 0 }, /Max activations/],
      ["fractional duration", { duration_days: 1.5 }, /Duration days/],
      ["bad interval", { billing_interval: "weekly" }, /Billing interval/],
    ]
    for (const [, over, pattern] of cases) {
      refused(() => checkProduct({ ...productBody, ...over }, catalogue(), ["beta"], newId), 400, pattern)
    }
    refused(() => checkProduct({ ...productBody, id: "prd_404" }, catalogue(), ["beta"], newId), 404, /Product not found/)
  })

  test("creates and updates, keeping its own code on update", () => {
    const created = checkProduct({ ...productBody, included_entitlements: " beta , beta,", duration_days: null, sort_order: 0 }, catalogue(), ["beta"], newId)
    assert.deepEqual([created.code, created.entitlements, created.duration_days, created.max_activations, created.release_channel], ["new", ["beta"], null, 1, "stable"])
    const updated = checkProduct({ ...productBody, id: "prd_1", code: "pro", price_usd: "99.00" }, catalogue(), ["beta"], newId)
    assert.equal(updated.id, "prd_1")
    assert.equal(updated.price_usd, "99.00")
  })
})

describe("coupons", () => {
  const body = { code: "SAVE", discount_type: "percent", discount_value: "10", max_redemptions: null, starts_at: null, expires_at: null }
  test("refusals", () => {
    const taken = catalogue({ coupons: [checkCoupon(body, catalogue(), newId)] })
    const cases: [Record<string, unknown>, Catalogue, RegExp][] = [
      [{ code: "" }, catalogue(), /code is required/],
      [{ code: "save" }, taken, /already exists/],
      [{ discount_value: "0" }, catalogue(), /above 0/],
      [{ discount_value: "101" }, catalogue(), /at most 100/],
      [{ discount_value: "1.234" }, catalogue(), /two decimal places/],
      [{ discount_type: "fixed", discount_value: "80" }, catalogue(), /above the price of every product \(highest 79.00\)/],
      [{ starts_at: "2026-02-30T10:00" }, catalogue(), /Starts at must be a date/],
      [{ starts_at: "2026-03-01T10:00", expires_at: "2026-03-01T10:00" }, catalogue(), /later than starts at/],
      [{ max_redemptions: -1 }, catalogue(), /Max redemptions/],
    ]
    for (const [over, current, pattern] of cases) refused(() => checkCoupon({ ...body, ...over }, current, newId), 400, pattern)
  })

  test("reads form times as UTC and 0 redemptions as no limit", () => {
    const coupon = checkCoupon({ ...body, discount_type: "fixed", discount_value: "79", starts_at: "2026-03-01T10:00", max_redemptions: 0 }, catalogue(), newId)
    assert.deepEqual([coupon.discount_value, coupon.starts_at, coupon.max_redemptions], ["79.00", "2026-03-01T10:00:00Z", null])
  })
})

describe("affiliates", () => {
  const tree = catalogue({ affiliates: [affiliate(1, "root"), affiliate(2, "mid", 1), affiliate(3, "leaf", 2)] })
  const body = (over: Record<string, unknown>) => ({ code: "x", commission_percent: 15, sales_permissions: {}, ...over })

  test("refusals", () => {
    const cases: [Record<string, unknown>, RegExp][] = [
      [{ code: "" }, /code is required/],
      [{ code: "ROOT" }, /already exists/],
      [{ commission_percent: 0 }, /Commission percent/],
      [{ commission_percent: 96 }, /Commission percent/],
      [{ parent_affiliate_id: 9 }, /no affiliate with the ID 9/],
      [{ id: 1, code: "root", parent_affiliate_id: 3 }, /cannot sit under itself/],
      [{ id: 2, code: "mid", parent_affiliate_id: 2 }, /cannot sit under itself/],
      [{ sales_permissions: [true] }, /JSON object/],
      [{ email: "not-an-email" }, /valid email/],
    ]
    for (const [over, pattern] of cases) refused(() => checkAffiliate(body(over), tree), 400, pattern)
  })

  test("numbers new partners after the highest id and keeps codes with a slash", () => {
    const partner = checkAffiliate(body({ code: "team/eu", parent_affiliate_id: 3 }), tree)
    assert.deepEqual([partner.id, partner.code, partner.parent_affiliate_id], [4, "team/eu", 3])
    assert.equal(checkAffiliate(body({ id: 3, code: "leaf", parent_affiliate_id: 0 }), tree).parent_affiliate_id, null)
  })
})

describe("checkout", () => {
  const now = Date.parse("2026-12-01T12:00:00Z")
  const context = (over: Partial<Catalogue> = {}, orders: OrderRecord[] = []) => ({
    catalogue: catalogue(over), orders, invoicePrefix: "NEB", nowMs: now, newOrderId: () => "ord_9",
  })
  const coupon = (over: object) => ({
    id: "c1", code: "LAUNCH20", discount_type: "percent" as const, discount_value: "20.00", max_redemptions: null, starts_at: null,
    expires_at: null, enabled: true, redemption_count: 0, ...over,
  })
  const request = (over: object = {}) => readCheckout({ product_code: "pro", customer_email: "Buyer@Example.test", ...over })

  test("prices with a coupon and names the affiliate", () => {
    const { order } = checkout(request({ coupon_code: "launch20", affiliate_code: "jo" }), context({ coupons: [coupon({})], affiliates: [affiliate(1, "jo")] }))
    assert.deepEqual(
      [order.status, order.base_amount_usd, order.discount_usd, order.final_amount_usd, order.coupon_code, order.affiliate_code, order.customer_email],
      ["pending", "79.00", "15.80", "63.20", "LAUNCH20", "jo", "buyer@example.test"],
    )
    assert.equal(order.invoice_number, "NEB-2026-0001")
    assert.equal(order.payment_url, "/checkout/ord_9")
    assert.deepEqual(order.terms, { max_activations: 2, duration_days: 30, subscription_tier: "pro", release_channel: "stable", entitlements: ["beta"] })
  })

  test("refuses coupons outside their window or maximum, and unknown partners", () => {
    const cases: [object, Partial<Catalogue>, RegExp][] = [
      [{ coupon_code: "LAUNCH20" }, { coupons: [coupon({ starts_at: "2026-12-02T00:00:00Z" })] }, /not valid yet/],
      [{ coupon_code: "LAUNCH20" }, { coupons: [coupon({ expires_at: "2026-12-01T12:00:00Z" })] }, /has expired/],
      [{ coupon_code: "LAUNCH20" }, { coupons: [coupon({ max_redemptions: 2, redemption_count: 2 })] }, /used up/],
      [{ coupon_code: "LAUNCH20" }, { coupons: [coupon({ enabled: false })] }, /not active/],
      [{ coupon_code: "NOPE" }, {}, /no coupon NOPE/],
      [{ affiliate_code: "ghost" }, {}, /no active affiliate ghost/],
      [{ product_code: "gone" }, {}, /no product gone/],
    ]
    for (const [over, current, pattern] of cases) refused(() => checkout(request(over), context(current)), 400, pattern)
    refused(() => readCheckout({ product_code: "pro", customer_email: "nobody" }), 400, /valid email/)
  })

  test("a fixed discount never takes the price below zero, and invoice numbers follow the last one", () => {
    const previous = { invoice_number: "NEB-2026-0041" } as OrderRecord
    const { order } = checkout(request({ coupon_code: "big" }), context({ coupons: [coupon({ code: "BIG", discount_type: "fixed", discount_value: "100.00" })] }, [previous]))
    assert.deepEqual([order.final_amount_usd, order.invoice_number], ["0.00", "NEB-2026-0042"])
  })
})

describe("order moves", () => {
  const order = (status: OrderStatus) => ({ status }) as OrderRecord
  test("only sound moves pass; the others answer 409", () => {
    const allowed: Record<string, OrderStatus[]> = {
      "mark-paid": ["pending", "failed"],
      "mark-failed": ["pending"],
      chargeback: ["paid"],
    }
    for (const [move, fine] of Object.entries(allowed)) {
      for (const status of ["pending", "paid", "failed", "chargeback"] as OrderStatus[]) {
        const run = () => checkMove(order(status), move as "mark-paid")
        if (fine.includes(status)) assert.doesNotThrow(run, `${move} from ${status}`)
        else refused(run, 409, /./)
      }
    }
  })
})

describe("fraud queue", () => {
  const order = (email: string, status: OrderStatus, at: string) => ({ customer_email: email, status, created_at: at }) as OrderRecord
  test("flags repeated failures and chargebacks, worst first", () => {
    const queue = fraudQueue([
      order("a@x.test", "failed", "2026-01-01T00:00:00Z"),
      order("A@x.test", "failed", "2026-01-03T00:00:00Z"),
      order("a@x.test", "paid", "2026-01-02T00:00:00Z"),
      order("b@x.test", "failed", "2026-01-01T00:00:00Z"),
      order("c@x.test", "chargeback", "2026-01-01T00:00:00Z"),
      order("", "failed", "2026-01-01T00:00:00Z"),
    ])
    assert.deepEqual(
      queue.map((e) => [e.customer_email, e.attempts, e.failed, e.paid, e.last_order_at, e.risk_level]),
      [
        ["c@x.test", 1, 0, 0, "2026-01-01T00:00:00Z", "high"],
        ["a@x.test", 3, 2, 1, "2026-01-03T00:00:00Z", "review"],
      ],
    )
  })
})

describe("invoice CSV", () => {
  test("quotes every field, keeps quotes and line breaks, and defuses formulas", () => {
    assert.equal(csvCell('say "hi"'), '"say ""hi"""')
    assert.equal(csvCell("two\r\nlines"), '"two\r\nlines"')
    for (const start of ["=", "+", "-", "@", "\t"]) assert.equal(csvCell(`${start}SUM(A1)`), `"'${start}SUM(A1)"`)
    assert.equal(csvCell("plain"), '"plain"')
    const csv = invoicesCsv([
      {
        id: "ord_1", created_at: "2026-01-01T00:00:00Z", paid_at: null, status: "paid", customer_name: '=HYPERLINK("x")',
        customer_email: "a@x.test", product: { id: "p", code: "pro", name: "Pro\nEdition" }, provider: "stripe", base_amount_usd: "9.99",
        discount_usd: "0.00", final_amount_usd: "9.99", coupon_code: "", affiliate_code: "", invoice_number: "NEB-1", tx_hash: "",
        failure_reason: "",
      } as unknown as OrderRecord,
    ])
    const records = csv.split("\r\n")
    assert.equal(records.at(-1), "")
    assert.ok(records[0].startsWith('"invoice_number","order_id",'))
    assert.ok(records[1].startsWith('"NEB-1","ord_1","2026-01-01T00:00:00Z","","paid","\'=HYPERLINK(""x"")","a@x.test","pro","Pro\nEdition"'))
  })
})
