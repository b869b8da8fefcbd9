// The feature-flag rules on their own: what a save may store, and the resolved preview of one key.
import assert from "node:assert/strict"
import { describe, test } from "node:test"
import {
  entitlementFields, flagFields, resolvePreview, rolloutBucket, splitList,
  type EntitlementRecord, type FlagRecord, type PreviewSubject,
} from "../src/areas/features-rules.ts"

const NOW = Date.parse("2026-03-01T12:00:00Z")

function flag(code: string, fields: Partial<FlagRecord> = {}): FlagRecord {
  return {
    id: `flag_${code}`, code, name: "", description: "", enabled: true, sticky: true, rollout_percent: 100,
    tier_filter: "", regions: "", tier_list: [], regions_list: [], starts_at: null, ends_at: null, trial_days: null,
    config: {}, revision: 1, created_at: "", updated_at: "", ...fields,
  }
}

function grant(feature_code: string, fields: Partial<EntitlementRecord> = {}): EntitlementRecord {
  return {
    id: `ent_${feature_code}`, key_id: "key_1", feature_code, source: "manual", enabled: true, starts_at: null,
    expires_at: null, config: {}, created_at: "", updated_at: "", ...fields,
  }
}

const subject: PreviewSubject = { key_id: "key_1", key: "DEMO-AAAA-BBBB", created_at: "2026-02-20T00:00:00Z", tier: "pro", region: "GB" }

describe("rollout buckets", () => {
  test("are stable, spread over 0 to 99 and sticky only when asked", () => {
    const sticky = flag("beta")
    assert.equal(rolloutBucket(sticky, subject.key), rolloutBucket({ ...sticky, revision: 9 }, subject.key))
    const buckets = new Set(Array.from({ length: 400 }, (_, i) => rolloutBucket(sticky, `KEY-${i}`)))
    assert.ok([...buckets].every((b) => Number.isInteger(b) && b >= 0 && b < 100))
    assert.ok(buckets.size > 80, "buckets should spread")
    // A loose flag draws again after a save: over many keys some bucket must move.
    const loose = flag("beta", { sticky: false })
    const moved = Array.from({ length: 50 }, (_, i) => `KEY-${i}`).some(
      (key) => rolloutBucket(loose, key) !== rolloutBucket({ ...loose, revision: 2 }, key),
    )
    assert.ok(moved)
  })
})

describe("resolved preview", () => {
  const bucket = rolloutBucket(flag("rollout"), subject.key)
  const cases: { name: string; flag: FlagRecord; subject?: Partial<PreviewSubject>; enabled: boolean; reasons: string[] }[] = [
    { name: "plain flag", flag: flag("rollout"), enabled: true, reasons: [] },
    { name: "switched off", flag: flag("rollout", { enabled: false }), enabled: false, reasons: ["flag disabled"] },
    {
      name: "bucket just inside",
      flag: flag("rollout", { rollout_percent: bucket + 1 }), enabled: true, reasons: [],
    },
    {
      name: "bucket on the edge",
      flag: flag("rollout", { rollout_percent: bucket }), enabled: false, reasons: [`outside rollout (bucket ${bucket} ≥ ${bucket})`],
    },
    { name: "0% rollout", flag: flag("rollout", { rollout_percent: 0 }), enabled: false, reasons: [`outside rollout (bucket ${bucket} ≥ 0)`] },
    { name: "tier listed any case", flag: flag("rollout", { tier_list: ["Pro", "enterprise"] }), enabled: true, reasons: [] },
    {
      name: "tier not listed",
      flag: flag("rollout", { tier_list: ["enterprise"] }), enabled: false, reasons: ["tier pro not in enterprise"],
    },
    {
      name: "no tier at all",
      flag: flag("rollout", { tier_list: ["pro"] }), subject: { tier: "" }, enabled: false, reasons: ["tier none not in pro"],
    },
    {
      name: "region not listed",
      flag: flag("rollout", { regions_list: ["US", "DE"] }), enabled: false, reasons: ["region GB not in US, DE"],
    },
    {
      name: "not started yet",
      flag: flag("rollout", { starts_at: "2026-03-02T08:00:00Z" }), enabled: false, reasons: ["starts 2026-03-02 08:00"],
    },
    { name: "window open", flag: flag("rollout", { starts_at: "2026-03-01T11:00:00Z", ends_at: "2026-03-01T13:00:00Z" }), enabled: true, reasons: [] },
    { name: "ended", flag: flag("rollout", { ends_at: "2026-03-01T12:00:00Z" }), enabled: false, reasons: ["ended 2026-03-01 12:00"] },
    { name: "inside the trial", flag: flag("rollout", { trial_days: 10 }), enabled: true, reasons: [] },
    {
      name: "trial over",
      flag: flag("rollout", { trial_days: 9 }), enabled: false, reasons: ["trial over (9 days after the key was created)"],
    },
    {
      name: "every reason at once",
      flag: flag("rollout", { enabled: false, tier_list: ["free"], regions_list: ["US"], rollout_percent: 0 }),
      enabled: false,
      reasons: ["flag disabled", "tier pro not in free", "region GB not in US", `outside rollout (bucket ${bucket} ≥ 0)`],
    },
  ]
  for (const c of cases) {
    test(c.name, () => {
      const entry = resolvePreview([c.flag], [], { ...subject, ...c.subject }, NOW).rollout
      assert.deepEqual({ enabled: entry.enabled, reasons: entry.reasons }, { enabled: c.enabled, reasons: c.reasons })
      assert.equal(entry.bucket, bucket)
      assert.equal(entry.source, "flag")
    })
  }

  test("entitlements override their flag inside their window only", () => {
    const off = flag("chat", { name: "Support chat", rollout_percent: 0 })
    const table: { grants: EntitlementRecord[]; enabled: boolean; source: string; reasons: string[] }[] = [
      { grants: [], enabled: false, source: "flag", reasons: [`outside rollout (bucket ${rolloutBucket(off, subject.key)} ≥ 0)`] },
      { grants: [grant("chat")], enabled: true, source: "entitlement", reasons: [] },
      { grants: [grant("CHAT")], enabled: true, source: "entitlement", reasons: [] },
      { grants: [grant("chat", { key_id: "key_2" })], enabled: false, source: "flag", reasons: [`outside rollout (bucket ${rolloutBucket(off, subject.key)} ≥ 0)`] },
      {
        grants: [grant("chat", { expires_at: "2026-02-01T00:00:00Z" })],
        enabled: false,
        source: "flag",
        reasons: [`outside rollout (bucket ${rolloutBucket(off, subject.key)} ≥ 0)`, "entitlement expired 2026-02-01 00:00"],
      },
    ]
    for (const row of table) {
      const entry = resolvePreview([off], row.grants, subject, NOW).chat
      assert.deepEqual(
        { enabled: entry.enabled, source: entry.source, reasons: entry.reasons, name: entry.name },
        { enabled: row.enabled, source: row.source, reasons: row.reasons, name: "Support chat" },
        JSON.stringify(row.grants),
      )
    }
    // A disabled grant switches an active flag off for this key.
    const on = resolvePreview([flag("chat")], [grant("chat", { enabled: false })], subject, NOW).chat
    assert.deepEqual([on.enabled, on.reasons], [false, ["entitlement disabled"]])
  })

  test("a grant without a flag shows on its own, without a bucket", () => {
    const preview = resolvePreview([], [grant("extra_seats"), grant("later", { starts_at: "2027-01-01T00:00:00Z" })], subject, NOW)
    assert.deepEqual(preview.extra_seats, { code: "extra_seats", name: "", source: "entitlement", reasons: [], enabled: true })
    assert.deepEqual(preview.later.reasons, ["entitlement starts 2027-01-01 00:00"])
    assert.equal(preview.later.enabled, false)
  })
})

describe("flag saves", () => {
  const ok = { code: "beta_launcher", rollout_percent: 40, trial_days: null, config: { value: true } }
  const table: [Record<string, unknown>, string | null][] = [
    [{}, null],
    [{ code: "" }, "Flag code is required."],
    [{ code: "has space" }, "Flag code may hold only"],
    [{ code: "BETA_launcher" }, "A flag with the code BETA_launcher already exists in this app."],
    [{ rollout_percent: 101 }, "Rollout percent must be a whole number from 0 to 100."],
    [{ rollout_percent: -1 }, "Rollout percent"],
    [{ rollout_percent: 2.5 }, "Rollout percent"],
    [{ rollout_percent: "40" }, "Rollout percent"],
    [{ trial_days: 3651 }, "Trial days must be a whole number from 0 to 3650"],
    [{ trial_days: 3650 }, null],
    [{ config: [1] }, "Feature flag config must be a JSON object."],
    [{ config: "text" }, "Feature flag config must be a JSON object."],
    [{ starts_at: "2026-02-01T10:00", ends_at: "2026-02-01T10:00" }, "Ends at must be after starts at."],
    [{ starts_at: "2026-02-01T10:00", ends_at: "2026-02-01T10:01" }, null],
    [{ starts_at: "tomorrow" }, "Starts at must be a date and time"],
    [{ enabled: "yes" }, "Enabled must be true or false."],
  ]
  for (const [change, error] of table) {
    test(`${JSON.stringify(change)} → ${error ?? "stored"}`, () => {
      const others = [flag("beta_launcher")]
      const run = () => flagFields({ ...ok, ...change }, change.code ? others : [])
      if (error) assert.throws(run, (e: Error & { status?: number }) => e.status === 400 && e.message.startsWith(error))
      else run()
    })
  }

  test("stores the split filters, a form time as UTC and trial 0 as none", () => {
    const fields = flagFields({ code: "x", tier_filter: " pro,  enterprise,,PRO ", regions: "US", starts_at: "2026-01-31T09:15", trial_days: 0 }, [])
    assert.deepEqual(fields.tier_list, ["pro", "enterprise"])
    assert.equal(fields.tier_filter, "pro, enterprise")
    assert.deepEqual(fields.regions_list, ["US"])
    assert.equal(fields.starts_at, "2026-01-31T09:15:00Z")
    assert.equal(fields.trial_days, null)
    assert.equal(fields.rollout_percent, 100)
    assert.deepEqual(splitList(undefined, "x"), [])
  })

  test("entitlements: one per feature code and key, a window that ends after it starts", () => {
    assert.throws(() => entitlementFields({ feature_code: "chat" }, [grant("Chat")]), /already has an entitlement for chat/)
    assert.throws(() => entitlementFields({ feature_code: "" }, []), /Feature code is required/)
    assert.throws(
      () => entitlementFields({ feature_code: "chat", starts_at: "2026-02-02T00:00", expires_at: "2026-02-01T00:00" }, []),
      /Expires at must be after starts at/,
    )
    assert.throws(() => entitlementFields({ feature_code: "chat", config: null, source: 3 }, []), /Source label must be text/)
    assert.equal(entitlementFields({ feature_code: "chat", source: "  " }, []).source, "manual")
  })
})
