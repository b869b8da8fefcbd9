import { describe, expect, it } from "vitest"
import { invalidFields } from "../../foundation/forms"
import {
  defaultConfigText,
  entitlementBody,
  entitlementFormFrom,
  flagBody,
  flagFormFrom,
  followInspectedKey,
  initialEntitlementForm,
  initialFlagForm,
  flagBounds,
  previewOrder,
  readFlag,
  readGrowth,
  readKeyEntitlements,
  type FlagForm,
} from "./model"

describe("flag form and body", () => {
  it("starts with the three-line config object", () => {
    expect(defaultConfigText).toBe('{\n  "value": true\n}')
  })

  it.each<[string, Partial<FlagForm>, Record<string, unknown>]>([
    ["a new flag has no id member", {}, { rollout_percent: 100, trial_days: null, starts_at: null, config: { value: true } }],
    ["an empty rollout sends 0", { rollout: "" }, { rollout_percent: 0 }],
    ["blank date-times are null", { startsAt: "  ", endsAt: "" }, { starts_at: null, ends_at: null }],
    ["date-times are trimmed", { startsAt: " 2025-01-31T09:15 " }, { starts_at: "2025-01-31T09:15" }],
    ["trial days as a number", { trialDays: "14" }, { trial_days: 14 }],
    ["an empty config is an empty object", { config: "   " }, { config: {} }],
    ["filters go as typed", { tiers: "pro,enterprise ", regions: "US" }, { tier_filter: "pro,enterprise ", regions: "US" }],
    ["an edited flag keeps its id", { id: "flag_1" }, { id: "flag_1" }],
  ])("%s", (_, change, expected) => {
    const body = flagBody({ ...initialFlagForm, ...change })
    expect(body).toMatchObject(expected)
    if (!("id" in change)) expect("id" in body).toBe(false)
  })

  it.each(["[1,2]", "42", '"text"', "null", "{broken"])("refuses the config %s with the fixed text", (config) => {
    expect(() => flagBody({ ...initialFlagForm, config })).toThrow("Feature flag config must be a JSON object.")
    expect(() => entitlementBody({ ...initialEntitlementForm, config })).toThrow("Entitlement config must be a JSON object.")
  })

  it.each<[Partial<FlagForm>, string[]]>([
    [{ rollout: "", trialDays: "" }, []],
    [{ rollout: "0", trialDays: "3650" }, []],
    [{ rollout: "101" }, ["rollout"]],
    [{ rollout: "-1" }, ["rollout"]],
    [{ rollout: "12.5" }, ["rollout"]],
    [{ rollout: "ten" }, ["rollout"]],
    [{ trialDays: "3651" }, ["trialDays"]],
    [{ rollout: "200", trialDays: "1.5" }, ["rollout", "trialDays"]],
  ])("marks %o as %o", (change, fields) => {
    expect(invalidFields(flagBounds, { ...initialFlagForm, ...change })).toEqual(fields)
  })

  it("loads a flag record into the form the way the editor shows it", () => {
    const form = flagFormFrom(
      readFlag({
        id: 7,
        code: "beta",
        enabled: false,
        sticky: 1,
        tier_list: ["pro", "enterprise"],
        regions_list: ["US"],
        starts_at: "2025-01-31T09:15:00Z",
        trial_days: 0,
        config: { a: [1] },
      }),
    )
    expect(form).toEqual({
      id: "7",
      code: "beta",
      name: "",
      description: "",
      enabled: false,
      sticky: true,
      rollout: "100",
      tiers: "pro, enterprise",
      regions: "US",
      startsAt: "2025-01-31T09:15",
      endsAt: "",
      trialDays: "",
      config: '{\n  "a": [\n    1\n  ]\n}',
    })
    // Saved back: trial 0 became empty, so null; the filter goes as the joined text.
    expect(flagBody(form)).toMatchObject({ id: "7", trial_days: null, tier_filter: "pro, enterprise", rollout_percent: 100 })
  })

  it("keeps a rollout of 0 and an absent config as an empty object", () => {
    const form = flagFormFrom(readFlag({ id: "f", rollout_percent: 0 }))
    expect(form.rollout).toBe("0")
    expect(form.config).toBe("{}")
  })
})

describe("entitlement form and body", () => {
  it("builds the body from the form", () => {
    expect(entitlementBody({ ...initialEntitlementForm, featureCode: "support_chat", expiresAt: "2026-02-01T00:00" })).toEqual({
      feature_code: "support_chat",
      source: "manual",
      enabled: true,
      starts_at: null,
      expires_at: "2026-02-01T00:00",
      config: { value: true },
    })
  })

  it("loads a record with an empty source as manual and cuts date-times", () => {
    const form = entitlementFormFrom(
      readKeyEntitlements({ entitlements: [{ id: "e1", feature_code: "x", source: "", expires_at: "2026-02-01T00:00:00.000Z", enabled: true }] })
        .entitlements[0],
    )
    expect(form).toMatchObject({ id: "e1", source: "manual", expiresAt: "2026-02-01T00:00", startsAt: "", config: "{}" })
    expect(entitlementBody(form)).toMatchObject({ id: "e1", starts_at: null })
  })
})

describe("records read defensively", () => {
  it("gives growth its defaults", () => {
    expect(readGrowth({})).toEqual({ flag_count: 0, entitlement_count: 0, flags: [] })
    expect(readGrowth({ growth: { flags: [null, { code: "a" }], flag_count: 1 } }).flags.map((f) => f.code)).toEqual(["a"])
  })

  it("orders the preview by name, else code, with the locale's comparison", () => {
    const preview = previewOrder({
      z: { code: "zeta", name: "" },
      a: { code: "b_code", name: "Ärger" },
      b: { code: "apple", name: "", bucket: 0 },
      c: { code: "c", name: "beta" },
      junk: "not an entry",
    })
    expect(preview.map((entry) => entry.name || entry.code)).toEqual(["apple", "Ärger", "beta", "zeta"])
    expect(preview[0].bucket).toBe(0)
    expect(preview[1].bucket).toBeNull()
  })

  it("reads an empty key entitlements answer", () => {
    expect(readKeyEntitlements(null)).toEqual({
      key: { customer_email: "", subscription_tier: "", release_channel: "" },
      entitlements: [],
      preview: [],
    })
  })
})

describe("the inspected key", () => {
  const keys = [{ id: 1 }, { id: "k2" }]
  it.each([
    ["", keys, "1"],
    ["k2", keys, "k2"],
    ["1", keys, "1"],
    ["gone", keys, "1"],
    ["k2", [], ""],
  ])("from %o follows the keys", (current, list, expected) => {
    expect(followInspectedKey(current, list)).toBe(expected)
  })
})
