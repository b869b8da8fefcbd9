import assert from "node:assert/strict"
import { after, before, describe, test } from "node:test"
import { decodeProtectedHeader, importSPKI, jwtVerify } from "jose"
import { Store } from "../src/store.ts"
import { startService, type TestService } from "./helpers.ts"

const DEVICE = "dev_0123456789abcdef0123456789abcdef"

describe("registration, verification and sessions", () => {
  let service: TestService
  let clock = Date.now()
  before(async () => {
    service = await startService({ now: () => clock })
  })
  after(() => service.close())

  const register = (email: string, username: string, extra: Record<string, unknown> = {}) =>
    service.call("POST", "/auth/register", {
      body: { email, username, password: "long enough", agree_tos: true, device_name: "Corvane Desktop", ...extra },
    })

  test("register, read the code from the mailbox, verify, use the token, log out", async () => {
    const created = await register("New.Person@Example.test", "newperson")
    assert.equal(created.status, 201)
    assert.equal(created.body.email, "new.person@example.test")
    assert.equal(created.body.token, undefined, "registration never signs in")

    // Signing in before verification asks for the code again instead of a session.
    const early = await service.call("POST", "/auth/login", { body: { identifier: "newperson", password: "long enough" } })
    assert.equal(early.status, 200)
    assert.equal(early.body.requires_verification, true)
    assert.equal(early.body.email, "new.person@example.test")
    assert.equal(early.body.token, undefined)

    const code = await service.latestCode("new.person@example.test")
    assert.match(code, /^\d{6}$/)
    const verified = await service.call("POST", "/auth/verify-code", {
      body: { email: "new.person@example.test", code, device_name: "Corvane Desktop" },
      headers: { "X-Corvane-Device": DEVICE },
    })
    assert.equal(verified.status, 200, JSON.stringify(verified.body))
    const { token, account, session, security, entitlement } = verified.body
    assert.ok(token && entitlement && security.public_key_pem)
    assert.equal(account.email_verified, true)
    assert.equal(session.device_id, DEVICE)

    const me = await service.call("GET", "/me", { token })
    assert.equal(me.status, 200)
    assert.equal(me.body.account.id, account.id)
    const overview = await service.call("GET", "/overview", { token })
    assert.deepEqual(
      overview.body.launch_steps.map((s: { done: boolean }) => s.done),
      [true, false, false, false, false, false],
    )

    assert.equal((await service.call("POST", "/auth/logout", { token })).status, 200)
    assert.equal((await service.call("GET", "/me", { token })).status, 401)
    assert.equal((await service.call("POST", "/auth/logout", { token })).status, 401)
  })

  test("sign-in by e-mail or user name; wrong password and unknown names get the same 401", async () => {
    for (const identifier of ["owner", "OWNER@example.test"]) {
      const reply = await service.call("POST", "/auth/login", { body: { identifier, password: "fixture-password" } })
      assert.equal(reply.status, 200, identifier)
    }
    const wrong = await service.call("POST", "/auth/login", { body: { identifier: "owner", password: "nope-nope" } })
    const unknown = await service.call("POST", "/auth/login", { body: { identifier: "ghost", password: "nope-nope" } })
    assert.equal(wrong.status, 401)
    assert.deepEqual(wrong.body, unknown.body)
  })

  test("the session's device id is the page's header, or a new one when the header is missing or odd", async () => {
    const login = (headers: Record<string, string>) =>
      service.call("POST", "/auth/login", { body: { identifier: "owner", password: "fixture-password" }, headers })
    assert.equal((await login({ "X-Corvane-Device": DEVICE })).body.session.device_id, DEVICE)
    assert.match((await login({})).body.session.device_id, /^dev_[0-9a-f]{32}$/)
    assert.match((await login({ "X-Corvane-Device": "dev_<script>" })).body.session.device_id, /^dev_[0-9a-f]{32}$/)
  })

  test("registration refusals", async () => {
    const table: [Record<string, unknown>, number, RegExp][] = [
      [{ email: "bad-address" }, 400, /valid email/],
      [{ username: "x" }, 400, /Username/],
      [{ password: "short" }, 400, /at least 8/],
      [{ agree_tos: false }, 400, /Terms of Service/],
      [{ email: "owner@example.test" }, 409, /already exists/],
      [{ username: "Owner" }, 409, /taken/],
    ]
    for (const [override, status, message] of table) {
      const reply = await register("fresh@example.test", "freshname", override)
      assert.equal(reply.status, status, JSON.stringify(override))
      assert.match(reply.body.message, message)
    }
  })

  test("codes are refused when wrong, after too many attempts, and once expired", async () => {
    await register("slow@example.test", "slowone")
    const code = await service.latestCode("slow@example.test")
    const wrong = code === "000000" ? "111111" : "000000"
    const verify = (c: string) => service.call("POST", "/auth/verify-code", { body: { email: "slow@example.test", code: c } })
    for (let i = 0; i < 5; i++) assert.match((await verify(wrong)).body.message, /not correct/)
    const locked = await verify(code)
    assert.equal(locked.status, 400)
    assert.match(locked.body.message, /Too many attempts/)

    // A fresh code works until it expires.
    await service.call("POST", "/auth/verify-code/resend", { body: { email: "slow@example.test" } })
    const fresh = await service.latestCode("slow@example.test")
    clock += 16 * 60_000
    const expired = await verify(fresh)
    assert.equal(expired.status, 400)
    assert.match(expired.body.message, /expired/)
    clock = Date.now()
  })

  test("the entitlement is an RS256 token that verifies with the returned public key", async () => {
    const reply = await service.call("POST", "/auth/login", { body: { identifier: "viewer", password: "fixture-password" } })
    const { entitlement, security, account } = reply.body
    assert.equal(decodeProtectedHeader(entitlement).alg, "RS256")
    const key = await importSPKI(security.public_key_pem, "RS256")
    const { payload } = await jwtVerify(entitlement, key, { algorithms: ["RS256"] })
    assert.equal(payload.sub, account.id)
    assert.ok(typeof payload.exp === "number" && payload.exp * 1000 > Date.now())

    // A token altered after signing must not verify.
    const [h, , s] = entitlement.split(".")
    const forged = `${h}.${Buffer.from(JSON.stringify({ ...payload, sub: "acct_owner" })).toString("base64url")}.${s}`
    await assert.rejects(jwtVerify(forged, key))
  })

  test("passwords and tokens are not kept in clear in the saved state", async () => {
    const token = await service.signIn("owner")
    const saved = JSON.stringify(service.state.snapshot())
    assert.ok(!saved.includes(token))
    assert.ok(!saved.includes("fixture-password"))
    assert.match(saved, /scrypt\$/)
  })
})

describe("expired sessions", () => {
  test("are dropped when another session opens and when the state is restored", async () => {
    let clock = Date.now()
    const service = await startService({ now: () => clock, sessionTtlMs: 60_000 })
    try {
      await service.signIn("owner")
      await service.signIn("viewer")
      clock += 61_000
      const fresh = await service.signIn("editor")
      const sessions = service.state.snapshot().sessions
      assert.equal(sessions.length, 1)
      assert.equal((await service.call("GET", "/me", { token: fresh })).status, 200)

      clock += 61_000
      assert.deepEqual(Store.restore(service.state.snapshot(), { now: () => clock }).snapshot().sessions, [])
    } finally {
      await service.close()
    }
  })
})
