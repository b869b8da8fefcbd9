import { describe, expect, it } from "vitest"
import {
  canClearConnection,
  connectionHasContent,
  connectionIsReady,
  connectionJson,
  emptyConnection,
  emptyConnectionSet,
  lastSavedNote,
  normalizeConnection,
  providerStatus,
  readyCount,
  statusCards,
  withCleared,
  withSaved,
  type ProviderEntry,
  type StoreConnection,
} from "./connections"

const record = (over: Partial<StoreConnection> = {}): StoreConnection => ({ ...emptyConnection(), ...over })
const ready = record({ enabled: true, public_key: "pk_test_1", secret_key: "sk_test_1" })

describe("normalizeConnection", () => {
  it.each([
    ["a number", 42, {}],
    ["null", null, {}],
    ["an array", [1], {}],
    ["enabled true", { enabled: true }, { enabled: true }],
    ["enabled 1", { enabled: 1 }, { enabled: true }],
    ["enabled 0", { enabled: 0 }, { enabled: false }],
    ["enabled text", { enabled: "yes" }, { enabled: true }],
    ["enabled empty text", { enabled: "" }, { enabled: false }],
    ["mode live", { mode: "live" }, { mode: "live" }],
    ["mode in capitals", { mode: "LIVE" }, { mode: "test" }],
    ["mode other word", { mode: "production" }, { mode: "test" }],
    ["texts of other types", { account_label: 3, notes: ["x"], secret_key: null }, {}],
    ["texts kept as stored", { public_key: "  pk  ", notes: "n" }, { public_key: "  pk  ", notes: "n" }],
    ["empty last_saved_at", { last_saved_at: "" }, { last_saved_at: null }],
    ["numeric last_saved_at", { last_saved_at: 5 }, { last_saved_at: null }],
    ["kept last_saved_at", { last_saved_at: "2026-01-02T03:04:05.006Z" }, { last_saved_at: "2026-01-02T03:04:05.006Z" }],
  ])("reads %s", (_name, stored, want) => {
    expect(normalizeConnection(stored)).toEqual({ ...emptyConnection(), ...want })
  })

  it("keeps members in record order", () => {
    expect(Object.keys(normalizeConnection({ notes: "n", enabled: true }))).toEqual([
      "enabled", "mode", "account_label", "public_key", "secret_key", "webhook_secret", "notes", "last_saved_at",
    ])
  })
})

describe("readiness and content", () => {
  it.each([
    ["ready", ready, true, true],
    ["blank secret key", record({ enabled: true, public_key: "pk", secret_key: "   " }), false, true],
    ["not enabled", record({ public_key: "pk", secret_key: "sk" }), false, true],
    ["only notes", record({ notes: "later" }), false, true],
    ["only blanks", record({ account_label: "  ", webhook_secret: "\t" }), false, false],
    ["enabled live but empty", record({ enabled: true, mode: "live" }), false, false],
  ])("%s", (_name, value, isReady, hasContent) => {
    expect(connectionIsReady(value)).toBe(isReady)
    expect(connectionHasContent(value)).toBe(hasContent)
  })

  it("allows Clear only for content or a saved record", () => {
    expect(canClearConnection(emptyConnection())).toBe(false)
    expect(canClearConnection(normalizeConnection({ last_saved_at: "" }))).toBe(false)
    expect(canClearConnection(record({ last_saved_at: "2026-01-01T00:00:00.000Z" }))).toBe(true)
    expect(canClearConnection(record({ notes: "x" }))).toBe(true)
  })

  it("counts only ready records", () => {
    expect(readyCount({ stripe: ready, paypal: record({ public_key: "pk", secret_key: "sk" }), crypto: ready })).toBe(2)
  })
})

describe("provider status", () => {
  const configured: ProviderEntry = { code: "stripe", label: "Stripe", configured: true, hosted: true }
  it.each([
    ["ready wins over configured", ready, configured, "Connected locally", "Connected locally", "ok"],
    ["configured wins over a draft", record({ enabled: true, public_key: "pk" }), configured, "Backend ready", "Backend ready", "ok"],
    ["a draft", record({ enabled: true, public_key: "pk" }), undefined, "Draft saved", "Draft saved", "warn"],
    ["nothing", emptyConnection(), undefined, "Needs setup", "Not connected", "error"],
    ["service-only provider", null, { ...configured, configured: false }, "Needs setup", "Not connected", "error"],
  ] as const)("%s", (_name, value, entry, summaryText, cardText, tone) => {
    expect(providerStatus(value, entry)).toEqual({ summaryText, cardText, tone })
  })
})

describe("statusCards", () => {
  it("follows the service's order and adds the missing built-in providers", () => {
    const providers: ProviderEntry[] = [
      { code: "paddle", label: "", configured: true, hosted: false },
      { code: "stripe", label: "Stripe Checkout", configured: false, hosted: true },
    ]
    const set = { ...emptyConnectionSet(), stripe: { ...ready, mode: "live" as const } }
    const cards = statusCards(providers, set)
    expect(cards.map((c) => [c.code, c.label, c.statusText, c.tone, c.hostedLabel, c.modeLabel])).toEqual([
      ["paddle", "Paddle", "Backend ready", "ok", "Manual", null],
      ["stripe", "Stripe Checkout", "Connected locally", "ok", "Hosted", "Live"],
      ["paypal", "PayPal", "Needs setup", "error", "Hosted", "Test"],
      ["crypto", "Crypto", "Needs setup", "error", "Manual", "Test"],
    ])
    expect(cards.map((c) => c.note)).toEqual([
      "This provider already has backend configuration.",
      "Desktop connection data is saved for this provider.",
      "Set it up below and keep checkout work inside the app.",
      "Connection details are still missing.",
    ])
  })
})

describe("saving and copying", () => {
  it("stamps only the saved provider and keeps the other cards' edits", () => {
    const set = { ...emptyConnectionSet(), paypal: record({ notes: "unsaved", last_saved_at: "2020-01-01T00:00:00.000Z" }) }
    const saved = withSaved(set, "stripe", new Date(Date.UTC(2026, 0, 2, 3, 4, 5, 6)))
    expect(saved.stripe.last_saved_at).toBe("2026-01-02T03:04:05.006Z")
    expect(saved.paypal).toEqual(set.paypal)
    expect(withCleared(saved, "paypal").paypal).toEqual(emptyConnection())
  })

  it("copies provider first, then the eight fields in record order, secrets in clear", () => {
    const text = connectionJson("paypal", { ...ready, webhook_secret: "wh" })
    expect(text).toBe(
      '{\n  "provider": "paypal",\n  "enabled": true,\n  "mode": "test",\n  "account_label": "",\n  "public_key": "pk_test_1",\n' +
        '  "secret_key": "sk_test_1",\n  "webhook_secret": "wh",\n  "notes": "",\n  "last_saved_at": null\n}',
    )
  })

  it("describes the last save", () => {
    expect(lastSavedNote(emptyConnection())).toBe("No local connection data saved yet.")
    expect(lastSavedNote(record({ last_saved_at: "2026-05-01T10:00:00.000Z" }))).toBe("Last saved locally: 2026-05-01T10:00:00.000Z")
  })
})
