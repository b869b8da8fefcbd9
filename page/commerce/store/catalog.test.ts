import { describe, expect, it } from "vitest"
import {
  couponBody,
  couponBounds,
  couponFormFrom,
  emptyCouponForm,
  emptyPartnerForm,
  emptyProductForm,
  partnerBody,
  partnerBounds,
  partnerFormFrom,
  productBody,
  productBounds,
  productFormFrom,
  PARTNER_PERMISSIONS_ERROR,
} from "./catalog"
import { invalidFields } from "../../foundation/forms"
import { readStorefront } from "./model"

const storefront = (member: string, item: object) => readStorefront({ storefront: { [member]: [item] } })

describe("product form", () => {
  it("sends the defaults untouched, without an id", () => {
    const body = productBody(emptyProductForm())
    expect(body).toEqual({
      code: "", name: "", description: "", price_usd: "9.99", billing_interval: "monthly", duration_days: 30, max_activations: 1,
      included_entitlements: "", subscription_tier: "", trial_days: null, release_channel: "stable", enabled: true, sort_order: 0,
    })
    expect(Object.keys(body)).toEqual([
      "code", "name", "description", "price_usd", "billing_interval", "duration_days", "max_activations", "included_entitlements",
      "subscription_tier", "trial_days", "release_channel", "enabled", "sort_order",
    ])
  })

  it.each([
    ["empty max activations", { max_activations: "" }, { max_activations: 1 }],
    ["empty sort order", { sort_order: "" }, { sort_order: 0 }],
    ["empty duration", { duration_days: "" }, { duration_days: null }],
    ["zero is a number", { duration_days: "0", trial_days: "0", sort_order: "0" }, { duration_days: 0, trial_days: 0, sort_order: 0 }],
    ["padded numbers", { max_activations: " 5 " }, { max_activations: 5 }],
    ["price as typed", { price_usd: "12.5" }, { price_usd: "12.5" }],
  ])("%s", (_name, form, want) => {
    expect(productBody({ ...emptyProductForm(), ...form })).toMatchObject(want)
  })

  it("puts the id first when editing", () => {
    expect(Object.keys(productBody({ ...emptyProductForm(), id: 7 }))[0]).toBe("id")
  })

  it.each([
    [{ max_activations: "0" }, ["max_activations"]],
    [{ max_activations: "101" }, ["max_activations"]],
    [{ max_activations: "100", duration_days: "0", trial_days: "0" }, []],
    [{ duration_days: "1.5" }, ["duration_days"]],
    [{ trial_days: "-1" }, ["trial_days"]],
    [{ sort_order: "abc", duration_days: "2e3" }, ["duration_days", "sort_order"]],
    [{ max_activations: "", trial_days: "" }, []],
  ])("bounds of %o", (form, fields) => {
    expect(invalidFields(productBounds, { ...emptyProductForm(), ...form })).toEqual(fields)
  })

  it("loads an item and sends it back unchanged", () => {
    const item = storefront("products", {
      id: "prd_1", code: "pro", name: "Pro", price_usd: "9.99", billing_interval: "yearly", duration_days: 0, max_activations: 0,
      entitlements: ["beta_launcher", "support_chat"], trial_days: 0, sort_order: 3, enabled: false,
    }).products[0]
    const form = productFormFrom(item)
    expect(form).toMatchObject({ duration_days: "", max_activations: "1", trial_days: "", included_entitlements: "beta_launcher, support_chat", sort_order: "3", enabled: false })
    expect(productBody(form)).toMatchObject({ id: "prd_1", duration_days: null, max_activations: 1, included_entitlements: "beta_launcher, support_chat" })
  })

  it("loads an item with absent members as the rules say", () => {
    expect(productFormFrom(storefront("products", { id: 3 }).products[0])).toEqual({
      ...emptyProductForm(), id: 3, price_usd: "0", billing_interval: "one_time", duration_days: "", max_activations: "1",
      trial_days: "", sort_order: "0",
    })
  })
})

describe("coupon form", () => {
  it("sends defaults and blank dates as null", () => {
    expect(couponBody(emptyCouponForm())).toEqual({
      code: "", discount_type: "percent", discount_value: "10", max_redemptions: null, starts_at: null, expires_at: null, enabled: true,
    })
    expect(couponBody({ ...emptyCouponForm(), max_redemptions: "0", starts_at: " 2026-02-03T04:05 " })).toMatchObject({
      max_redemptions: 0, starts_at: "2026-02-03T04:05",
    })
  })

  it.each([
    [{ starts_at: "2026-02-30T10:00" }, ["starts_at"]],
    [{ expires_at: "tomorrow" }, ["expires_at"]],
    [{ starts_at: "2026-02-28T23:59", expires_at: "2026-12-31T00:00:30" }, []],
    [{ starts_at: "2026-02-28T24:00" }, ["starts_at"]],
    [{ max_redemptions: "-1" }, ["max_redemptions"]],
  ])("bounds of %o", (form, fields) => {
    expect(invalidFields(couponBounds, { ...emptyCouponForm(), ...form })).toEqual(fields)
  })

  it("loads an item, cutting timestamps to the form's minutes", () => {
    const form = couponFormFrom(storefront("coupons", { id: "c1", code: "X", max_redemptions: 0, starts_at: " 2025-01-31T09:15:00Z " }).coupons[0])
    expect(form).toEqual({ ...emptyCouponForm(), id: "c1", code: "X", discount_value: "0", starts_at: "2025-01-31T09:15" })
  })
})

describe("partner form", () => {
  it("sends defaults with the default permissions", () => {
    expect(emptyPartnerForm().sales_permissions_json).toBe('{\n  "can_refund": false,\n  "can_issue_keys": true\n}')
    expect(partnerBody(emptyPartnerForm())).toEqual({
      code: "", label: "", email: "", commission_percent: 15, kind: "affiliate", parent_affiliate_id: null, payout_notes: "",
      sales_permissions: { can_refund: false, can_issue_keys: true }, enabled: true,
    })
  })

  it.each([["[1,2]"], ["true"], ["{oops"], ["null"]])("refuses permissions text %s", (text) => {
    expect(() => partnerBody({ ...emptyPartnerForm(), sales_permissions_json: text })).toThrow(PARTNER_PERMISSIONS_ERROR)
  })

  it("sends blank permissions as an empty object and a zero parent as 0", () => {
    expect(partnerBody({ ...emptyPartnerForm(), sales_permissions_json: "  ", parent_affiliate_id: "0", commission_percent: "" })).toMatchObject({
      sales_permissions: {}, parent_affiliate_id: 0, commission_percent: 15,
    })
  })

  it.each([
    [{ commission_percent: "0" }, ["commission_percent"]],
    [{ commission_percent: "96" }, ["commission_percent"]],
    [{ commission_percent: "95", parent_affiliate_id: "0" }, []],
    [{ parent_affiliate_id: "2.5" }, ["parent_affiliate_id"]],
  ])("bounds of %o", (form, fields) => {
    expect(invalidFields(partnerBounds, { ...emptyPartnerForm(), ...form })).toEqual(fields)
  })

  it("loads an item with absent members as the rules say", () => {
    expect(partnerFormFrom(storefront("affiliates", { code: "a/b", parent_affiliate_id: 0 }).affiliates[0])).toEqual({
      ...emptyPartnerForm(), code: "a/b", sales_permissions_json: "{}",
    })
    expect(partnerFormFrom(storefront("affiliates", { id: 4, commission_percent: 20, parent_affiliate_id: 2, sales_permissions: { x: 1 } }).affiliates[0])).toMatchObject({
      id: 4, commission_percent: "20", parent_affiliate_id: "2", sales_permissions_json: '{\n  "x": 1\n}',
    })
  })
})
