// Feature flags and entitlements over HTTP: saves, refusals, and the preview of one key following them.
import assert from "node:assert/strict"
import { after, before, describe, test } from "node:test"
import type { Fixture } from "../src/store.ts"
import { startService, type TestService } from "./helpers.ts"

const seed: Fixture = {
  accounts: [
    { id: "acct_owner", email: "owner@example.test", username: "owner" },
    { id: "acct_viewer", email: "viewer@example.test", username: "viewer" },
    { id: "acct_editor", email: "editor@example.test", username: "editor" },
  ],
  apps: [
    {
      id: "app_a",
      name: "A",
      owner_id: "acct_owner",
      members: [
        { account_id: "acct_viewer", role: "viewer" },
        { account_id: "acct_editor", role: "editor" },
      ],
      keys: [
        { id: "key_pro", key: "A-PRO", created_at: "2026-02-25T00:00:00Z" },
        { id: "key_free", key: "A-FREE", created_at: "2026-01-01T00:00:00Z" },
      ],
      growth: {
        customers: [
          { key_id: "key_pro", customer_email: "pro@example.test", subscription_tier: "pro", region: "GB", release_channel: "beta" },
        ],
      },
    },
    { id: "app_b", name: "B", owner_id: "acct_owner", keys: [{ id: "key_b", key: "B-KEY" }] },
  ],
}

describe("feature flags and entitlements", () => {
  let service: TestService
  const tokens: Record<string, string> = {}
  before(async () => {
    service = await startService({ now: () => Date.parse("2026-03-01T12:00:00Z") }, {}, seed)
    for (const who of ["owner", "viewer", "editor"]) tokens[who] = await service.signIn(who)
  })
  after(() => service.close())

  const post = (path: string, body: unknown = {}, who = "owner") => service.call("POST", path, { token: tokens[who], body })
  const preview = async (keyId = "key_pro", who = "owner") => {
    const reply = await service.call("GET", `/apps/app_a/keys/${keyId}/entitlements`, { token: tokens[who] })
    assert.equal(reply.status, 200, JSON.stringify(reply.body))
    return reply.body
  }
  const growth = async () => (await service.call("GET", "/apps/app_a/workspace-ops", { token: tokens.owner })).body.growth

  test("create, edit and delete a flag, and the preview follows", async () => {
    const created = await post("/apps/app_a/feature-flags", {
      code: "beta_launcher", name: "Beta launcher", description: "", enabled: true, sticky: true, rollout_percent: 100,
      tier_filter: "pro, enterprise", regions: "", starts_at: null, ends_at: null, trial_days: null, config: { value: true },
    })
    assert.equal(created.status, 200, JSON.stringify(created.body))
    assert.equal(created.body.message, "Feature flag beta_launcher created.")
    const id = created.body.flag.id
    let record = await growth()
    assert.equal(record.flag_count, 1)
    assert.deepEqual(record.flags[0].tier_list, ["pro", "enterprise"])
    assert.equal("revision" in record.flags[0], false)

    let body = await preview()
    assert.deepEqual(body.key, { id: "key_pro", key: "A-PRO", customer_email: "pro@example.test", subscription_tier: "pro", release_channel: "beta", region: "GB" })
    const entry = body.preview.feature_flags.beta_launcher
    assert.equal(entry.enabled, true)
    assert.ok(Number.isInteger(entry.bucket) && entry.bucket >= 0 && entry.bucket < 100)
    assert.deepEqual((await preview("key_free")).preview.feature_flags.beta_launcher.reasons, ["tier none not in pro, enterprise"])

    // Moving the rollout just below this key's bucket turns it off, with the bucket named.
    const edited = await post("/apps/app_a/feature-flags", { id, code: "beta_launcher", rollout_percent: entry.bucket, tier_filter: "pro" })
    assert.equal(edited.status, 200, JSON.stringify(edited.body))
    body = await preview()
    assert.deepEqual(body.preview.feature_flags.beta_launcher.reasons, [`outside rollout (bucket ${entry.bucket} ≥ ${entry.bucket})`])
    assert.equal(body.preview.feature_flags.beta_launcher.bucket, entry.bucket, "sticky bucket kept across saves")

    assert.equal((await post(`/apps/app_a/feature-flags/${id}/delete`)).body.message, "Feature flag beta_launcher deleted.")
    assert.deepEqual((await preview()).preview.feature_flags, {})
    assert.equal((await growth()).flag_count, 0)
    assert.equal((await post(`/apps/app_a/feature-flags/${id}/delete`)).status, 404)
  })

  test("refusals", async () => {
    await post("/apps/app_a/feature-flags", { code: "taken" })
    const cases: [string, string, unknown, string, number][] = [
      ["/apps/app_a/feature-flags", "owner", { code: "" }, "Flag code is required.", 400],
      ["/apps/app_a/feature-flags", "owner", { code: "TAKEN" }, "A flag with the code TAKEN already exists in this app.", 400],
      ["/apps/app_a/feature-flags", "owner", { code: "x", rollout_percent: 150 }, "Rollout percent must be a whole number from 0 to 100.", 400],
      ["/apps/app_a/feature-flags", "owner", { code: "x", config: [] }, "Feature flag config must be a JSON object.", 400],
      ["/apps/app_a/feature-flags", "owner", { id: "flag_nope", code: "x" }, "Feature flag not found.", 404],
      ["/apps/app_a/feature-flags", "viewer", { code: "x" }, "Your role cannot manage feature flags.", 403],
      ["/apps/app_a/keys/key_pro/entitlements", "viewer", { feature_code: "x" }, "Your role cannot manage entitlements.", 403],
      ["/apps/app_a/keys/key_nope/entitlements", "owner", { feature_code: "x" }, "Key not found.", 404],
      ["/apps/app_a/keys/key_b/entitlements", "owner", { feature_code: "x" }, "Key not found.", 404],
      ["/apps/app_a/keys/key_pro/entitlements", "owner", { feature_code: "x", starts_at: "2026-03-02T00:00", expires_at: "2026-03-01T00:00" }, "Expires at must be after starts at.", 400],
    ]
    for (const [path, who, body, message, status] of cases) {
      const reply = await post(path, body, who)
      assert.deepEqual([reply.status, reply.body.message], [status, message], `${who} ${path} ${JSON.stringify(body)}`)
    }
    // Viewers read, editors (manage_flags, manage_growth) change.
    assert.equal((await service.call("GET", "/apps/app_a/keys/key_pro/entitlements", { token: tokens.viewer })).status, 200)
    assert.equal((await post("/apps/app_a/feature-flags", { code: "editor_flag" }, "editor")).status, 200)
  })

  test("an entitlement overrides its flag for its key only, and its delete names it alone", async () => {
    const flag = await post("/apps/app_a/feature-flags", { code: "support_chat", name: "Support chat", rollout_percent: 0 })
    assert.equal(flag.status, 200)
    assert.equal((await preview()).preview.feature_flags.support_chat.enabled, false)

    const granted = await post("/apps/app_a/keys/key_pro/entitlements", { feature_code: "support_chat", source: "", enabled: true, starts_at: null, expires_at: "2026-04-01T00:00", config: {} })
    assert.equal(granted.status, 200, JSON.stringify(granted.body))
    let body = await preview()
    assert.deepEqual(body.entitlements.map((g: any) => [g.feature_code, g.source, g.expires_at]), [["support_chat", "manual", "2026-04-01T00:00:00Z"]])
    const entry = body.preview.feature_flags.support_chat
    assert.deepEqual([entry.enabled, entry.source, entry.name], [true, "entitlement", "Support chat"])
    assert.equal((await preview("key_free")).preview.feature_flags.support_chat.enabled, false)
    assert.equal((await growth()).entitlement_count, 1)

    const again = await post("/apps/app_a/keys/key_pro/entitlements", { feature_code: "support_chat" })
    assert.equal(again.status, 400)
    const id = granted.body.entitlement.id
    const update = await post("/apps/app_a/keys/key_pro/entitlements", { id, feature_code: "support_chat", enabled: false })
    assert.equal(update.status, 200)
    body = await preview()
    assert.deepEqual(body.preview.feature_flags.support_chat.reasons, ["entitlement disabled"])
    // The same id under another key is not that key's entitlement.
    assert.equal((await post("/apps/app_a/keys/key_free/entitlements", { id, feature_code: "support_chat" })).status, 404)

    assert.equal((await post(`/apps/app_b/entitlements/${id}/delete`)).status, 404)
    assert.equal((await post(`/apps/app_a/entitlements/${id}/delete`, {}, "viewer")).status, 403)
    assert.equal((await post(`/apps/app_a/entitlements/${id}/delete`)).body.message, "Entitlement support_chat deleted.")
    assert.deepEqual((await preview()).entitlements, [])
  })

  test("every change is on the activity log", async () => {
    const team = (await service.call("GET", "/apps/app_a/workspace-ops", { token: tokens.owner })).body.team
    const actions = new Set(team.activity.map((a: any) => a.action))
    for (const action of ["flag_create", "flag_update", "flag_delete", "entitlement_grant", "entitlement_update", "entitlement_delete"]) {
      assert.ok(actions.has(action), action)
    }
  })
})
