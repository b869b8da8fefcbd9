// Release channels: what a save may store, rollback within one app, and the check an installed client
// makes following each step.
import assert from "node:assert/strict"
import { after, before, describe, test } from "node:test"
import { rolloutBucket } from "../src/areas/features-rules.ts"
import {
  blankChannel, channelFields, channelList, checkRelease, compareReleaseVersions, releaseBucket, type ChannelRecord, type ReleaseSubject,
} from "../src/areas/releases.ts"
import type { Fixture } from "../src/store.ts"
import { request } from "node:http"
import { noUpdate } from "../src/areas/releases.ts"
import { startService, type TestService } from "./helpers.ts"

describe("release versions", () => {
  const order: [string, string, number][] = [
    ["1.4.0", "1.5.0", -1],
    ["1.10.0", "1.9.9", 1],
    ["1.4", "1.4.0", 0],
    ["2.0.0-beta.2", "2.0.0", -1],
    ["2.0.0-beta.10", "2.0.0-beta.2", 1],
    ["2.0.0-alpha", "2.0.0-beta", -1],
    ["1.2.3.4", "1.2.3", 1],
  ]
  for (const [a, b, want] of order) {
    test(`${a} against ${b}`, () => {
      assert.equal(compareReleaseVersions(a, b), want)
      assert.equal(compareReleaseVersions(b, a), -want || 0)
    })
  }
})

describe("a channel save", () => {
  const good = { channel: "beta", current_version: "1.5.0", rollout_percent: 20, download_url: "https://dl.example/app-1.5.0.zip" }
  const refusals: [string, Record<string, unknown>, RegExp][] = [
    ["unknown channel", { channel: "nightly" }, /^Channel must be one of stable, beta, alpha\.$/],
    ["missing version", { current_version: "" }, /^Current version is required\.$/],
    ["words for a version", { current_version: "latest" }, /^Current version must be a dotted version number like 1\.4\.0/],
    ["a lone number", { current_version: "2" }, /dotted version number/],
    ["bad minimum", { min_required_version: "1.x" }, /^Minimum required version must be a dotted version number/],
    ["minimum above current", { min_required_version: "1.6.0" }, /cannot be above the current version 1\.5\.0/],
    ["rollout above 100", { rollout_percent: 101 }, /^Rollout percent must be a whole number from 0 to 100\.$/],
    ["rollout not whole", { rollout_percent: 20.5 }, /whole number/],
    ["rollout as text", { rollout_percent: "20" }, /whole number/],
    ["download by another scheme", { download_url: "javascript:alert(1)" }, /^Download URL must be an http:\/\/ or https:\/\/ address\.$/],
    ["download as a path", { download_url: "/files/app.zip" }, /http/],
    ["manifest list", { manifest: [1, 2] }, /^Release manifest must be a JSON object\.$/],
    ["manifest text", { manifest: "{}" }, /JSON object/],
  ]
  for (const [name, change, message] of refusals) {
    test(`refuses ${name}`, () => assert.throws(() => channelFields({ ...good, ...change }), (e: Error & { status?: number }) => message.test(e.message) && e.status === 400))
  }

  test("keeps what was typed, with the filters tidied and defaults for what is missing", () => {
    assert.deepEqual(channelFields({ channel: "alpha", current_version: " 2.0.0-rc.1 ", entitlement_filter: "beta_launcher, pro,,Pro", cohort_filter: " qa-team " }), {
      channel: "alpha", current_version: "2.0.0-rc.1", download_url: "", min_required_version: "", rollout_percent: 100,
      entitlement_filter: "beta_launcher, pro", cohort_filter: "qa-team", release_notes: "", manifest: {},
    })
  })
})

describe("the client's release check", () => {
  const key = "NEB-KEY-1"
  const bucket = releaseBucket("beta", key)
  const channel = (fields: Partial<ChannelRecord>): ChannelRecord => ({
    ...blankChannel("beta"), current_version: "1.5.0", download_url: "https://dl.example/1.5.0.zip", ...fields,
  })
  const subject = (fields: Partial<ReleaseSubject> = {}): ReleaseSubject => ({ key, features: [], cohorts: [], ...fields })

  test("a channel stored by an older version, with members missing, is checked like a full one", () => {
    const [, stored] = channelList({ channels: [{ channel: "beta", current_version: "1.5.0" } as ChannelRecord], history: [], cohorts: [] })
    assert.deepEqual([stored.min_required_version, stored.rollout_percent, stored.entitlement_filter], ["", 100, ""])
    assert.equal(checkRelease(stored, "1.4.0", subject()).version, "1.5.0")
  })

  test("buckets are the flag rollout's hashing, per channel and stable", () => {
    assert.equal(bucket, rolloutBucket({ code: "release:beta", sticky: true, revision: 1 }, key))
    assert.equal(releaseBucket("beta", key), bucket)
  })

  const cases: { name: string; channel: Partial<ChannelRecord>; client?: string; subject?: Partial<ReleaseSubject>; version: string | null; forced?: boolean; reasons?: string[] }[] = [
    { name: "full rollout offers the newer version", channel: {}, version: "1.5.0" },
    { name: "bucket just inside the rollout", channel: { rollout_percent: bucket + 1 }, version: "1.5.0" },
    { name: "bucket on the edge stays out", channel: { rollout_percent: bucket }, version: null, reasons: [`outside rollout (bucket ${bucket} ≥ ${bucket})`] },
    { name: "0% reaches nobody", channel: { rollout_percent: 0 }, version: null, reasons: [`outside rollout (bucket ${bucket} ≥ 0)`] },
    { name: "same version is up to date", channel: {}, client: "1.5.0", version: null, reasons: ["already up to date"] },
    { name: "newer client is up to date", channel: {}, client: "1.6.0", version: null, reasons: ["already up to date"] },
    { name: "nothing published", channel: { current_version: "" }, version: null, reasons: ["no release published"] },
    { name: "below the minimum is forced", channel: { min_required_version: "1.4.0" }, client: "1.3.9", version: "1.5.0", forced: true },
    { name: "at the minimum is not forced", channel: { min_required_version: "1.4.0" }, client: "1.4.0", version: "1.5.0", forced: false },
    { name: "a forced upgrade passes the rollout", channel: { min_required_version: "1.4.0", rollout_percent: 0 }, client: "1.3.0", version: "1.5.0", forced: true },
    {
      name: "a forced upgrade does not pass the entitlement gate",
      channel: { min_required_version: "1.4.0", entitlement_filter: "beta_launcher" }, client: "1.3.0", version: null, forced: false,
      reasons: ["entitlement not held (beta_launcher)"],
    },
    { name: "entitlement held in any letter case", channel: { entitlement_filter: "beta_launcher, pro" }, subject: { features: ["PRO"] }, version: "1.5.0" },
    { name: "entitlement missing", channel: { entitlement_filter: "beta_launcher" }, subject: { features: ["pro"] }, version: null, reasons: ["entitlement not held (beta_launcher)"] },
    { name: "cohort member", channel: { cohort_filter: "qa-team, insiders" }, subject: { cohorts: ["insiders"] }, version: "1.5.0" },
    { name: "not in the cohort", channel: { cohort_filter: "qa-team" }, version: null, reasons: ["not in cohort (qa-team)"] },
    { name: "a revoked key gets nothing", channel: { min_required_version: "1.4.0" }, client: "1.0.0", subject: { blocked: "key revoked" }, version: null, forced: false, reasons: ["key revoked"] },
  ]
  for (const c of cases) {
    test(c.name, () => {
      const answer = checkRelease(channel(c.channel), c.client ?? "1.4.0", subject(c.subject))
      assert.equal(answer.version, c.version)
      assert.equal(answer.forced, c.forced ?? false)
      assert.deepEqual(answer.reasons, c.reasons ?? [])
      assert.equal(answer.download_url, c.version ? "https://dl.example/1.5.0.zip" : "")
      assert.equal(answer.bucket, bucket)
    })
  }
})

// Seeds give only the members a test needs; the service fills in the rest.
const seed = {
  accounts: [
    { id: "acct_owner", email: "owner@example.test", username: "owner" },
    { id: "acct_viewer", email: "viewer@example.test", username: "viewer" },
  ],
  apps: [
    {
      id: "app_a", name: "A", owner_id: "acct_owner", client_token: "ct_app_a",
      members: [{ account_id: "acct_viewer", role: "viewer" }],
      keys: [
        { id: "key_1", key: "A-ONE", created_at: "2026-02-01T00:00:00Z" },
        { id: "key_2", key: "A-TWO", created_at: "2026-02-01T00:00:00Z", revoked: true },
      ],
      growth: { entitlements: [{ key_id: "key_1", feature_code: "beta_launcher" }] },
      releases: { cohorts: [{ name: "insiders", key_ids: ["key_1"] }] },
    },
    {
      id: "app_b", name: "B", owner_id: "acct_owner", client_token: "ct_app_b",
      releases: { history: [{ id: "rel_b", channel: "stable", version: "9.9.9", created_at: "2026-01-01T00:00:00Z" }] },
    },
  ],
} as Fixture

describe("releases over HTTP", () => {
  let service: TestService
  let owner = ""
  let viewer = ""
  before(async () => {
    service = await startService({ now: () => Date.parse("2026-03-01T12:00:00Z") }, {}, seed)
    owner = await service.signIn("owner@example.test")
    viewer = await service.signIn("viewer@example.test")
  })
  after(() => service.close())

  const ops = async () => (await service.call("GET", "/apps/app_a/workspace-ops", { token: owner })).body.releases
  const check = (body: Record<string, unknown>) =>
    service.call("POST", "/client/releases/check", { body: { client_token: "ct_app_a", channel: "beta", version: "1.4.0", key: "A-ONE", ...body } })

  test("every app lists the three channels, unpublished at first", async () => {
    const releases = await ops()
    assert.deepEqual(releases.channels.map((c: { channel: string; current_version: string }) => [c.channel, c.current_version]), [["stable", ""], ["beta", ""], ["alpha", ""]])
    assert.deepEqual(releases.history, [])
  })

  test("a viewer can neither publish nor roll back", async () => {
    const save = await service.call("POST", "/apps/app_a/releases", { token: viewer, body: { channel: "beta", current_version: "1.5.0" } })
    assert.equal(save.status, 403)
    assert.equal(save.body.message, "Your role cannot publish or roll back releases.")
  })

  test("publish, check, roll back, check again", async () => {
    const first = await service.call("POST", "/apps/app_a/releases", {
      token: owner, body: { channel: "beta", current_version: "1.4.0", download_url: "https://dl.example/1.4.0.zip", rollout_percent: 100, manifest: { sha: "a" } },
    })
    assert.equal(first.status, 200, JSON.stringify(first.body))
    let answer = (await check({ version: "1.3.0" })).body
    assert.equal(answer.version, "1.4.0")

    const bucket = releaseBucket("beta", "A-ONE")
    const rollout = bucket + 1
    const second = await service.call("POST", "/apps/app_a/releases", {
      token: owner,
      body: { channel: "beta", current_version: "1.5.0", download_url: "https://dl.example/1.5.0.zip", rollout_percent: rollout, entitlement_filter: "beta_launcher", cohort_filter: "insiders", min_required_version: "1.4.0" },
    })
    assert.equal(second.body.message, `Beta channel saved: 1.5.0 at ${rollout}%.`)
    answer = (await check({})).body
    assert.deepEqual([answer.version, answer.forced, answer.download_url], ["1.5.0", false, "https://dl.example/1.5.0.zip"])
    answer = (await check({ version: "1.3.0" })).body
    assert.deepEqual([answer.version, answer.forced], ["1.5.0", true])
    // The revoked key gets nothing; the other channels have nothing published.
    assert.deepEqual((await check({ key: "A-TWO" })).body.reasons, ["no update"])
    assert.deepEqual((await check({ channel: "stable" })).body.reasons, ["no update"])

    const releases = await ops()
    assert.deepEqual(releases.history.map((h: { version: string }) => h.version), ["1.5.0", "1.4.0"])
    const beta = releases.channels.find((c: { channel: string }) => c.channel === "beta")
    assert.equal(beta.rollout_percent, rollout)

    const older = releases.history[1]
    const back = await service.call("POST", `/apps/app_a/releases/${older.id}/rollback`, { token: owner })
    assert.equal(back.status, 200)
    assert.equal(back.body.message, "Beta rolled back to 1.4.0.")
    const after = await ops()
    const restored = after.channels.find((c: { channel: string }) => c.channel === "beta")
    assert.deepEqual([restored.current_version, restored.rollout_percent, restored.min_required_version, restored.manifest], ["1.4.0", 100, "", { sha: "a" }])
    assert.deepEqual([after.history[0].action, after.history[0].version, after.history[0].rolled_back_from], ["rollback", "1.4.0", older.id])
    answer = (await check({})).body
    assert.deepEqual([answer.version, answer.reasons], [null, ["no update"]])
  })

  test("another app's history record is not found", async () => {
    const reply = await service.call("POST", "/apps/app_a/releases/rel_b/rollback", { token: owner })
    assert.equal(reply.status, 404)
    assert.equal(reply.body.message, "Release record not found.")
    assert.equal((await ops()).channels.find((c: { channel: string }) => c.channel === "stable").current_version, "")
  })

  test("the check refuses unknown tokens and bad input", async () => {
    const cases: [Record<string, unknown>, number, string][] = [
      [{ client_token: "ct_nope" }, 401, "Unknown client token."],
      [{ client_token: "" }, 401, "Unknown client token."],
      [{ key: "" }, 400, "Key is required."],
      [{ version: "one" }, 400, 'Version must be a dotted version number like 1.4.0 (got "one").'],
      [{ channel: "nightly" }, 400, "Channel must be one of stable, beta, alpha."],
    ]
    for (const [body, status, message] of cases) {
      const reply = await check(body)
      assert.deepEqual([reply.status, reply.body.message], [status, message], JSON.stringify(body))
    }
  })
})

// One app whose keys each miss the beta release for a different reason.
const gated = {
  accounts: [{ id: "acct_owner", email: "owner@example.test", username: "owner" }],
  apps: [
    {
      id: "app_g", name: "G", owner_id: "acct_owner", client_token: "ct_g",
      keys: [
        { id: "k_ok", key: "G-OK", created_at: "2026-02-01T00:00:00Z" },
        { id: "k_noent", key: "G-NOENT", created_at: "2026-02-01T00:00:00Z" },
        { id: "k_nocohort", key: "G-NOCOHORT", created_at: "2026-02-01T00:00:00Z" },
        { id: "k_revoked", key: "G-REVOKED", created_at: "2026-02-01T00:00:00Z", revoked: true },
        { id: "k_paused", key: "G-PAUSED", created_at: "2026-02-01T00:00:00Z", paused: true },
        { id: "k_expired", key: "G-EXPIRED", created_at: "2026-02-01T00:00:00Z", expires_at: "2026-02-15T00:00:00Z" },
      ],
      growth: {
        entitlements: ["k_ok", "k_nocohort", "k_revoked", "k_paused", "k_expired"].map((key_id) => ({ key_id, feature_code: "secret_beta_program" })),
      },
      releases: {
        channels: [
          { channel: "stable", current_version: "1.5.0", rollout_percent: 0, download_url: "https://dl.example/1.5.0.zip" },
          {
            channel: "beta", current_version: "2.0.0-beta.1", min_required_version: "1.2.0", entitlement_filter: "secret_beta_program",
            cohort_filter: "unannounced-cohort", download_url: "https://dl.example/2.0.0-beta.1.zip", release_notes: "Hush.", manifest: { sha: "b" },
          },
        ],
        cohorts: [{ name: "unannounced-cohort", key_ids: ["k_ok", "k_noent", "k_revoked", "k_paused", "k_expired"] }],
      },
    },
    { id: "app_h", name: "H", owner_id: "acct_owner", client_token: "ct_h", keys: [{ id: "k_h", key: "H-KEY", created_at: "2026-02-01T00:00:00Z" }] },
  ],
} as Fixture

describe("what the release check tells a client", () => {
  let service: TestService
  before(async () => {
    service = await startService({ now: () => Date.parse("2026-03-01T12:00:00Z") }, {}, gated)
  })
  after(() => service.close())
  const check = (body: Record<string, unknown>) =>
    service.call("POST", "/client/releases/check", { body: { client_token: "ct_g", channel: "beta", version: "1.0.0", key: "G-OK", ...body } })

  test("a key that passes every gate gets the release with its details", async () => {
    const reply = await check({})
    assert.equal(reply.status, 200)
    assert.deepEqual(reply.body, {
      channel: "beta", latest_version: "2.0.0-beta.1", version: "2.0.0-beta.1", forced: true, download_url: "https://dl.example/2.0.0-beta.1.zip",
      release_notes: "Hush.", manifest: { sha: "b" }, min_required_version: "1.2.0", bucket: releaseBucket("beta", "G-OK"), reasons: [],
    })
    assert.deepEqual(Object.keys(noUpdate("beta")).sort(), Object.keys(reply.body).sort(), "a refusal has the same members")
  })

  const refusals: [string, Record<string, unknown>][] = [
    ["already up to date", { version: "2.0.0-beta.1" }],
    ["entitlement not held", { key: "G-NOENT" }],
    ["not in the cohort", { key: "G-NOCOHORT" }],
    ["revoked key", { key: "G-REVOKED" }],
    ["paused key", { key: "G-PAUSED" }],
    ["expired key", { key: "G-EXPIRED" }],
    ["unknown key", { key: "G-NOT-A-KEY" }],
    ["another app's key", { key: "H-KEY" }],
    ["outside the rollout", { channel: "stable" }],
    ["nothing published", { channel: "alpha" }],
  ]
  test("every refusal, an unknown key's included, is the same bare answer", async () => {
    for (const [name, body] of refusals) {
      const reply = await check(body)
      const channel = (body.channel as string | undefined) ?? "beta"
      assert.equal(reply.status, 200, name)
      assert.deepEqual(reply.body, noUpdate(channel), name)
      assert.equal(reply.headers.get("content-length"), String(JSON.stringify(noUpdate(channel)).length), name)
      const said = JSON.stringify(reply.body)
      for (const secret of ["secret_beta_program", "unannounced-cohort", "2.0.0-beta.1", "1.5.0", "revoked", "bucket "]) {
        assert.ok(!said.includes(secret), `${name} names ${secret}`)
      }
    }
  })
})

describe("release check rate", () => {
  let service: TestService
  let now = Date.parse("2026-03-01T12:00:00Z")
  before(async () => {
    service = await startService({ now: () => now, maxReleaseChecks: 3, releaseCheckWindowMs: 60_000 }, {}, gated)
  })
  after(() => service.close())

  // From a chosen loopback address, so two callers can be told apart.
  const checkFrom = (from: string, clientToken: string) =>
    new Promise<{ status: number; retryAfter: string | undefined }>((ok, fail) => {
      const url = new URL(`${service.base}/client/releases/check`)
      const body = JSON.stringify({ client_token: clientToken, channel: "beta", version: "1.0.0", key: clientToken === "ct_g" ? "G-NOPE" : "H-KEY" })
      const req = request({ host: url.hostname, port: url.port, path: url.pathname, method: "POST", localAddress: from, headers: { "Content-Type": "application/json" } }, (res) => {
        res.resume()
        res.on("end", () => ok({ status: res.statusCode ?? 0, retryAfter: res.headers["retry-after"] as string | undefined }))
      })
      req.on("error", fail)
      req.end(body)
    })

  test("each client token and caller gets a bounded number of checks per window", async () => {
    for (let i = 0; i < 3; i++) assert.equal((await checkFrom("127.0.0.1", "ct_g")).status, 200)
    const refused = await checkFrom("127.0.0.1", "ct_g")
    assert.deepEqual(refused, { status: 429, retryAfter: "60" })
    assert.equal((await checkFrom("127.0.0.1", "ct_h")).status, 200, "another token from the same caller")
    assert.equal((await checkFrom("127.0.0.2", "ct_g")).status, 200, "the same token from another caller")
    // Unknown tokens count too, so guessing is bounded.
    for (let i = 0; i < 3; i++) assert.equal((await checkFrom("127.0.0.3", "ct_guess")).status, 401)
    assert.equal((await checkFrom("127.0.0.3", "ct_guess")).status, 429)
    now += 60_000
    assert.equal((await checkFrom("127.0.0.1", "ct_g")).status, 200, "a new window")
  })
})
