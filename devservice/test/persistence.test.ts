import assert from "node:assert/strict"
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync, writeSync } from "node:fs"
import { tmpdir } from "node:os"
import { join } from "node:path"
import { after, describe, test } from "node:test"
import { importSPKI, jwtVerify } from "jose"
import { nodeDisk, readStateFile, StateFileError, writeFileAtomic, type Disk } from "../src/state-file.ts"
import { Store } from "../src/store.ts"
import { fixture, launch, PASSWORD, stop } from "./helpers.ts"

async function post(origin: string, path: string, body: unknown, token = "") {
  const response = await fetch(`${origin}/api/dashboard/v1${path}`, {
    method: "POST",
    headers: { "Content-Type": "application/json", ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: JSON.stringify(body),
  })
  return { status: response.status, body: (await response.json()) as any }
}

describe("state file (--data)", () => {
  const dir = mkdtempSync(join(tmpdir(), "devservice-"))
  const dataFile = join(dir, "state.json")
  after(() => rmSync(dir, { recursive: true, force: true }))

  test("accounts, sessions, apps and the signing key survive a restart", async () => {
    const first = await launch(["--data", dataFile])
    let token: string
    let publicKey: string
    let appId: string
    try {
      await post(first.origin, "/auth/register", { email: "keep@example.test", username: "keeper", password: "long enough", agree_tos: true })
      const mail = await (await fetch(`${first.origin}/__dev/mailbox?email=keep@example.test`)).json()
      const verified = await post(first.origin, "/auth/verify-code", { email: "keep@example.test", code: mail.messages[0].code })
      token = verified.body.token
      publicKey = verified.body.security.public_key_pem
      appId = (await post(first.origin, "/apps", { name: "Kept", use_case: "game" }, token)).body.app.id
    } finally {
      await stop(first.child)
    }
    assert.equal(statSync(dataFile).mode & 0o077, 0, "the state file is private to its owner")
    assert.ok(!readFileSync(dataFile, "utf8").includes(token))

    const second = await launch(["--data", dataFile])
    try {
      const me = await fetch(`${second.origin}/api/dashboard/v1/me`, { headers: { Authorization: `Bearer ${token}` } })
      assert.equal(me.status, 200, "the old session token still works")
      const body = (await me.json()) as any
      assert.equal(body.security.public_key_pem, publicKey, "same signing key after the restart")
      const { payload } = await jwtVerify(body.entitlement, await importSPKI(publicKey, "RS256"))
      assert.equal(payload.sub, body.account.id)
      const apps = await fetch(`${second.origin}/api/dashboard/v1/apps`, { headers: { Authorization: `Bearer ${token}` } })
      assert.deepEqual(((await apps.json()) as any).apps.map((a: { id: string }) => a.id), [appId])
      const login = await post(second.origin, "/auth/login", { identifier: "keeper", password: "long enough" })
      assert.equal(login.status, 200)
    } finally {
      await stop(second.child)
    }
  })

  test("refuses to bind anything but 127.0.0.1", async () => {
    await assert.rejects(launch(["--host", "0.0.0.0"]), /127\.0\.0\.1 only/)
  })
})

describe("saving the state file", () => {
  const dir = mkdtempSync(join(tmpdir(), "devservice-save-"))
  const file = join(dir, "state.json")
  after(() => rmSync(dir, { recursive: true, force: true }))

  // The real disk, except that one step fails as a crash or a full disk would; a failing write
  // first puts half its bytes down.
  const failingAt = (step: keyof Disk, events: string[] = []): Disk => ({
    ...nodeDisk,
    open: (path, flags, mode) => {
      if (step === "open") throw new Error("EMFILE")
      return nodeDisk.open(path, flags, mode)
    },
    write: (fd, data, offset) => {
      if (step !== "write") return nodeDisk.write(fd, data, offset)
      writeSync(fd, data, offset, Math.ceil((data.length - offset) / 2))
      throw new Error("ENOSPC")
    },
    fsync: (fd) => {
      if (step === "fsync") throw new Error("EIO")
      events.push(`fsync ${fd}`)
      nodeDisk.fsync(fd)
    },
    close: (fd) => {
      nodeDisk.close(fd)
      if (step === "close") throw new Error("EIO")
    },
    rename: (from, to) => {
      if (step === "rename") throw new Error("EXDEV")
      events.push("rename")
      nodeDisk.rename(from, to)
    },
  })

  const before = JSON.stringify({ version: 1, accounts: ["before"] })
  const next = JSON.stringify({ version: 1, accounts: ["next".repeat(50_000)] })

  for (const step of ["open", "write", "fsync", "close", "rename"] as const) {
    test(`a failure at ${step} leaves the previous state whole and no temporary file`, () => {
      writeFileSync(file, before)
      assert.throws(() => writeFileAtomic(file, next, failingAt(step)))
      assert.equal(readFileSync(file, "utf8"), before)
      assert.deepEqual(readdirSync(dir), ["state.json"])
    })
  }

  test("a save puts the new state down owner-only, flushed before the rename", () => {
    writeFileSync(file, before)
    const events: string[] = []
    writeFileAtomic(file, next, failingAt("unlink", events))
    assert.equal(readFileSync(file, "utf8"), next)
    assert.equal(statSync(file).mode & 0o777, 0o600)
    assert.deepEqual(readdirSync(dir), ["state.json"])
    // The file's data is flushed, then renamed into place, then the folder is flushed.
    assert.deepEqual(events.map((e) => e.replace(/\d+/, "N")), ["fsync N", "rename", "fsync N"])
  })
})

describe("a damaged state file", () => {
  const dir = mkdtempSync(join(tmpdir(), "devservice-damaged-"))
  after(() => rmSync(dir, { recursive: true, force: true }))
  const good = JSON.parse(JSON.stringify(Store.seed(fixture, PASSWORD).snapshot()))

  const cases: [string, string, RegExp][] = [
    ["torn", JSON.stringify(good).slice(0, 400), /is damaged: it is not valid JSON/],
    ["empty", "", /is damaged: it is empty/],
    ["another kind of file", "[1, 2, 3]", /is damaged: it is not a dev service state file/],
    ["without its apps", JSON.stringify({ ...good, apps: undefined }), /is damaged: its "apps" is not a list/],
    ["with a broken signing key", JSON.stringify({ ...good, signing_key_pem: "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n" }), /is damaged/],
  ]
  for (const [name, content, reason] of cases) {
    test(`${name}: refused with the file's name and the reason`, () => {
      const file = join(dir, `${name.replaceAll(" ", "-")}.json`)
      writeFileSync(file, content)
      assert.throws(() => readStateFile(file), (error: unknown) => {
        assert.ok(error instanceof StateFileError)
        assert.ok(error.message.includes(file), error.message)
        assert.match(error.message, reason)
        return true
      })
    })
  }

  test("the service stops with that message, no stack trace, and leaves the file alone", async () => {
    const file = join(dir, "state.json")
    const torn = JSON.stringify(good).slice(0, 400)
    writeFileSync(file, torn)
    await assert.rejects(launch(["--data", file]), (error: Error) => {
      assert.match(error.message, /^exited 2: devservice: the state file .* is damaged: it is not valid JSON/)
      assert.ok(error.message.includes(file))
      assert.doesNotMatch(error.message, /\n\s+at /)
      return true
    })
    assert.equal(readFileSync(file, "utf8"), torn)
    assert.deepEqual(readdirSync(dir).filter((f) => f.startsWith("state")), ["state.json"])
  })
})

describe("a state file with bad records", () => {
  const dir = mkdtempSync(join(tmpdir(), "devservice-records-"))
  after(() => rmSync(dir, { recursive: true, force: true }))
  // The demo data holds a record of every kind.
  const demo = JSON.parse(readFileSync(new URL("../fixtures/demo.json", import.meta.url), "utf8"))
  const good = JSON.parse(JSON.stringify(Store.seed(demo, PASSWORD).snapshot()))
  const DEEP = '{"a":'.repeat(5000) + "{}" + "}".repeat(5000)

  const write = (name: string, change: (state: any) => void) => {
    const state = structuredClone(good)
    change(state)
    const file = join(dir, `${name.replaceAll(" ", "-")}.json`)
    writeFileSync(file, JSON.stringify(state).replace('"__deep__"', DEEP))
    return file
  }

  const cases: [string, (state: any) => void, string][] = [
    ["a null entry under sign-in attempts", (s) => (s.attempts = { "login:address:127.0.0.1": null }), "attempts.login:address:127.0.0.1"],
    ["an attempt count as text", (s) => (s.attempts = { "login:account:x": { count: "3", until: 1 } }), "attempts.login:account:x.count"],
    ["an account that is not verified by a yes or no", (s) => (s.accounts[0].email_verified = "yes"), "accounts[0].email_verified"],
    ["a pending code without its digest", (s) => (s.accounts[1].verification = { expires_at: 1 }), "accounts[1].verification.digest"],
    ["a session of an account that is gone", (s) => s.sessions.push({ token_digest: "d", account_id: "acct_gone", device_id: "dev", device_name: "x", created_at: "", expires_at: 8e15 }), "sessions[0].account_id"],
    ["a mail whose code is a number", (s) => (s.mailbox = [{ id: "m", to: "a@b.test", subject: "s", text: "t", code: 123456, purpose: "p", created_at: "" }]), "mailbox[0].code"],
    ["an app owned by nobody", (s) => (s.apps[1].owner_id = "acct_gone"), "apps[1].owner_id"],
    ["keys that are not a list", (s) => (s.apps[0].keys = { k: 1 }), "apps[0].keys"],
    ["a null key", (s) => (s.apps[0].keys[1] = null), "apps[0].keys[1]"],
    ["activations as text", (s) => (s.apps[0].keys[0].max_activations = "5"), "apps[0].keys[0].max_activations"],
    ["a member with a made-up role", (s) => (s.apps[0].members[0].role = "emperor"), "apps[0].members[0].role"],
    ["a member of an account that is gone", (s) => (s.apps[0].members[0].account_id = "acct_gone"), "apps[0].members[0].account_id"],
    ["a null log entry", (s) => (s.apps[0].logs[0] = null), "apps[0].logs[0]"],
    ["a flag rolled out to 150%", (s) => (s.apps[0].growth.flags[0].rollout_percent = 150), "apps[0].growth.flags[0].rollout_percent"],
    ["an entitlement whose config is a list", (s) => (s.apps[0].growth.entitlements[0].config = [1]), "apps[0].growth.entitlements[0].config"],
    ["a null customer", (s) => (s.apps[0].growth.customers[0] = null), "apps[0].growth.customers[0]"],
    ["alert events as text", (s) => (s.apps[0].integrations.bot_alert_events = "order_paid"), "apps[0].integrations.bot_alert_events"],
    ["a ticket in an unknown state", (s) => (s.apps[0].portal.tickets[0].status = "lost"), "apps[0].portal.tickets[0].status"],
    ["a ticket without its messages", (s) => (s.apps[0].portal.tickets[0].messages = null), "apps[0].portal.tickets[0].messages"],
    ["an invite granting by text", (s) => (s.apps[0].team.invites[0].permissions = { view_keys: "yes" }), "apps[0].team.invites[0].permissions.view_keys"],
    ["an approval of an unknown action", (s) => (s.apps[0].team.approvals[0].action_type = "delete_everything"), "apps[0].team.approvals[0].action_type"],
    ["a channel rolled out by text", (s) => (s.apps[0].releases.channels[0].rollout_percent = "50"), "apps[0].releases.channels[0].rollout_percent"],
    ["a manifest nested 5,000 deep", (s) => (s.apps[0].releases.channels[0].manifest = "__deep__"), "apps[0].releases.channels[0].manifest"],
    ["a member of its own nested 5,000 deep", (s) => (s.apps[0].extra = "__deep__"), ""],
    ["a history record without its version", (s) => delete s.apps[0].releases.history[0].version, "apps[0].releases.history[0].version"],
    ["a cohort holding a number", (s) => (s.apps[0].releases.cohorts[0].key_ids = [7]), "apps[0].releases.cohorts[0].key_ids[0]"],
    ["product entitlements as text", (s) => (s.apps[0].storefront.products[0].entitlements = "a, b"), "apps[0].storefront.products[0].entitlements"],
    ["a coupon of an unknown kind", (s) => (s.apps[0].storefront.coupons[0].discount_type = "free"), "apps[0].storefront.coupons[0].discount_type"],
    ["a partner numbered by text", (s) => (s.apps[0].storefront.affiliates[0].id = "7"), "apps[0].storefront.affiliates[0].id"],
    ["an order in an unknown state", (s) => (s.apps[0].storefront.orders[0].status = "refunded"), "apps[0].storefront.orders[0].status"],
    ["an order without its terms", (s) => delete s.apps[0].storefront.orders[0].terms, "apps[0].storefront.orders[0].terms"],
  ]
  for (const [name, change, where] of cases) {
    test(`${name}: refused, naming the record`, () => {
      const file = write(name, change)
      assert.throws(() => readStateFile(file), (error: unknown) => {
        assert.ok(error instanceof StateFileError, String(error))
        assert.ok(error.message.includes(file), error.message)
        assert.ok(error.message.includes(where ? `is damaged: its ${where} ` : "is damaged: it nests objects deeper than 64 levels"), error.message)
        return true
      })
    })
  }

  test("the records every seed writes, and those older files lack, pass", () => {
    for (const seed of [demo, fixture]) readStateFile(write("seeded", (s) => Object.assign(s, structuredClone(Store.seed(seed, PASSWORD).snapshot()))))
    const older = write("older", (s) => {
      delete s.attempts
      const app = s.apps[0]
      app.integrations = {}
      delete app.growth.customers
      delete app.releases.cohorts
      app.releases.channels = [{ channel: "beta", current_version: "1.5.0" }]
      delete app.storefront
    })
    assert.equal(readStateFile(older).apps[0].releases.channels[0].current_version, "1.5.0")
  })
})
