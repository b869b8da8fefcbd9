import { describe, expect, it } from "vitest"
import { dashIfEmpty, emDashIfEmpty, formatCount, prettyJson, titleCaseCode, toFormTimestamp } from "./format"

describe("formatters", () => {
  it.each([
    [undefined, "-", "—"],
    [null, "-", "—"],
    ["", "-", "—"],
    [0, "0", "0"],
    [false, "false", "false"],
    ["x", "x", "x"],
  ])("dashIfEmpty / emDashIfEmpty of %j", (value, dash, emDash) => {
    expect(dashIfEmpty(value)).toBe(dash)
    expect(emDashIfEmpty(value)).toBe(emDash)
  })

  it.each([
    ["support_only", "Support Only"],
    ["billing_only", "Billing Only"],
    ["api-key rotation", "Api Key Rotation"],
    ["stripeConnect", "StripeConnect"],
    ["__", "General"],
    ["   ", "General"],
    [undefined, "General"],
    ["  a__b- -c ", "A B C"],
  ])("titleCaseCode(%j) is %j", (code, want) => {
    expect(titleCaseCode(code)).toBe(want)
  })

  it.each([
    [" 2025-01-31T09:15:00Z ", "2025-01-31T09:15"],
    ["  2025-01-31 ", "2025-01-31"],
    ["", ""],
  ])("toFormTimestamp(%j) is %j", (text, want) => {
    expect(toFormTimestamp(text)).toBe(want)
  })

  it("prints JSON with two-space indents in key order", () => {
    expect(prettyJson({ b: 1, a: [true] })).toBe('{\n  "b": 1,\n  "a": [\n    true\n  ]\n}')
  })
})

describe("formatCount", () => {
  it.each([0, 7, 999, 1000, 12_345, 100_000, 1_234_567, 50_000_000, -1200, 2.6])("groups %s as English does", (count) => {
    expect(formatCount(count)).toBe(Math.round(count).toLocaleString("en"))
  })
})
