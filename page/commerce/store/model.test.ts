import { describe, expect, it } from "vitest"
import { orderRow, readStorefront, recoveryOperation, riskPill, storeAccess } from "./model"

describe("readStorefront", () => {
  it("gives empty lists and zero counts for a missing or odd storefront", () => {
    for (const workspace of [undefined, {}, { storefront: 3 }, { storefront: { summary: "x", products: {}, orders: null } }]) {
      expect(readStorefront(workspace)).toEqual({
        summary: { product_count: 0, revenue_usd: "0.00", pending_orders: 0 },
        providers: [], products: [], coupons: [], affiliates: [], orders: [], fraud_queue: [],
      })
    }
  })

  it("skips list entries that are not objects", () => {
    expect(readStorefront({ storefront: { providers: [null, "stripe", { code: "stripe", configured: 1 }] } }).providers).toEqual([
      { code: "stripe", label: "", configured: false, hosted: false },
    ])
  })
})

describe("access flags", () => {
  it.each([
    ["owner", { is_owner: true }, [true, true, true]],
    ["no app", undefined, [false, false, false]],
    ["partners only", { permissions: { manage_affiliates: true } }, [false, true, false]],
    ["storefront only", { permissions: { manage_storefront: true } }, [true, false, false]],
    ["billing flag", { can_manage_billing: true }, [true, true, false]],
    ["export flag", { can_export_invoices: true }, [false, false, true]],
    ["export permission", { permissions: { export_invoices: true } }, [false, false, true]],
  ])("%s", (_name, app, [store, partners, exports]) => {
    expect(storeAccess(app)).toEqual({ canManageStore: store, canManagePartners: partners, canExportInvoices: exports })
  })
})

describe("order rows", () => {
  const orderOf = (raw: object) => orderRow(readStorefront({ storefront: { orders: [raw] } }).orders[0])

  it("shows a full order", () => {
    expect(
      orderOf({
        id: "ord_1", created_at: "2026-01-01T00:00:00Z", customer_name: "Pat", customer_email: "pat@x.test",
        product: { name: "Pro", code: "pro" }, provider: "paypal", status: "pending", final_amount_usd: "8.00", base_amount_usd: "10.00",
        invoice_number: "INV-1", payment_url: "/checkout/ord_1", license_key: "NEB-1",
      }),
    ).toEqual({
      id: "ord_1", created: "2026-01-01T00:00:00Z", customer: "Pat", customerEmail: "pat@x.test", product: "Pro", provider: "Paypal",
      statusText: "Pending", statusTone: "warn", amount: "$8.00", invoice: "Invoice INV-1", paymentUrl: "/checkout/ord_1", licenseKey: "NEB-1",
    })
  })

  it("falls back for missing members", () => {
    expect(orderOf({ id: 5, customer_email: "c@x.test", product: { code: "pro" }, base_amount_usd: "3.00" })).toMatchObject({
      id: "5", created: "-", customer: "c@x.test", product: "pro", provider: "General", statusText: "General", statusTone: "error",
      amount: "$3.00", invoice: "Invoice -", licenseKey: "",
    })
    expect(orderOf({})).toMatchObject({ customer: "-", customerEmail: "-", product: "-", amount: "$0.00" })
  })

  it.each([
    [{}, "Normal", "error"],
    [{ risk_level: "review" }, "Review", "warn"],
    [{ risk_level: "high" }, "High", "error"],
  ])("risk pill of %o", (raw, text, tone) => {
    expect(riskPill(readStorefront({ storefront: { fraud_queue: [raw] } }).fraud_queue[0])).toEqual({ text, tone })
  })
})

describe("recovery operations", () => {
  it.each([
    ["paid", "h1", "r", "order-paid-o/1", "mark-paid", { tx_hash: "h1" }],
    ["paid", undefined, undefined, "order-paid-o/1", "mark-paid", { tx_hash: "" }],
    ["failed", "h", undefined, "order-failed-o/1", "mark-failed", { reason: "" }],
    ["failed", undefined, "card declined", "order-failed-o/1", "mark-failed", { reason: "card declined" }],
    ["chargeback", undefined, "", "order-chargeback-o/1", "chargeback", { reason: "Chargeback" }],
    ["chargeback", undefined, "disputed", "order-chargeback-o/1", "chargeback", { reason: "disputed" }],
  ] as const)("%s with tx %s and reason %s", (action, tx, reason, busyKey, segment, body) => {
    expect(recoveryOperation(action, "o/1", tx, reason)).toMatchObject({ busyKey, segment, body })
  })
})
