import assert from "node:assert/strict"
import { describe, test } from "node:test"
import { verifyPassword, hashPasswordSync } from "../src/security.ts"
import type { StoreOptions } from "../src/store.ts"
import { PASSWORD, startService, type TestService } from "./helpers.ts"

const MINUTE = 60_000

// Each test gets its own service and clock, with small limits.
async function withService(options: StoreOptions, body: (service: TestService, clock: { now: number }) => Promise<void>) {
  const clock = { now: Date.now() }
  const service = await startService({ now: () => clock.now, ...options })
  try {
    await body(service, clock)
  } finally {
    await service.close()
  }
}

const wrongFor = (code: string) => (code === "000000" ? "111111" : "000000")

describe("guessing codes", () => {
  test("wrong sign-up codes count across resends; only the end of the window frees the account", () =>
    withService({ maxCodeAttempts: 5, codeLockoutMs: 15 * MINUTE }, async (service, clock) => {
      const email = "guess@example.test"
      await service.call("POST", "/auth/register", { body: { email, username: "guesser", password: "long enough", agree_tos: true } })
      const verify = (code: string) => service.call("POST", "/auth/verify-code", { body: { email, code } })
      const resend = () => service.call("POST", "/auth/verify-code/resend", { body: { email } })
      for (let round = 0; round < 5; round++) {
        if (round) await resend()
        assert.match((await verify(wrongFor(await service.latestCode(email)))).body.message, /not correct/)
      }
      await resend()
      const locked = await verify(await service.latestCode(email))
      assert.equal(locked.status, 400)
      assert.match(locked.body.message, /Too many attempts\. Try again in 15 minutes\./)

      clock.now += 15 * MINUTE
      await resend()
      assert.equal((await verify(await service.latestCode(email))).status, 200)
    }))

  test("wrong e-mail change codes count across resends and new requests, per side", () =>
    withService({ maxCodeAttempts: 5 }, async (service) => {
      const token = await service.signIn("editor")
      const post = (step: string, body?: unknown) => service.call("POST", `/account/email-change/${step}`, { token, body })
      const current = () => service.latestCode("editor@example.test")
      await post("request", { new_email: "moved@example.test" })
      for (let i = 0; i < 3; i++) await post("verify-old", { code: wrongFor(await current()) })
      await post("resend", { target: "current" })
      await post("verify-old", { code: wrongFor(await current()) })
      await post("cancel")
      await post("request", { new_email: "moved@example.test" })
      assert.match((await post("verify-old", { code: wrongFor(await current()) })).body.message, /not correct/)

      const locked = await post("verify-old", { code: await current() })
      assert.equal(locked.status, 400)
      assert.match(locked.body.message, /Too many attempts/)
      // The new address's code is its own purpose and still works.
      const other = await post("verify-new", { code: await service.latestCode("moved@example.test") })
      assert.equal(other.status, 200, JSON.stringify(other.body))
    }))
})

describe("guessing passwords", () => {
  const login = (service: TestService, identifier: string, password = PASSWORD) =>
    service.call("POST", "/auth/login", { body: { identifier, password } })

  test("an account locks after its failures, also for the right password, until the window ends", () =>
    withService({ maxLoginFailures: 3, loginLockoutMs: 15 * MINUTE }, async (service, clock) => {
      for (let i = 0; i < 3; i++) assert.equal((await login(service, "viewer", "wrong-password")).status, 401)
      const locked = await login(service, "viewer@example.test")
      assert.equal(locked.status, 429)
      assert.match(locked.body.message, /Too many sign-in attempts\. Try again in 15 minutes\./)
      assert.equal(locked.headers.get("retry-after"), "900")
      assert.equal((await login(service, "owner")).status, 200, "other accounts still sign in")

      // An unknown name answers the same way, so a lockout tells nothing about who exists.
      for (let i = 0; i < 3; i++) await login(service, "ghost", "wrong-password")
      assert.equal((await login(service, "ghost", "wrong-password")).status, 429)

      clock.now += 15 * MINUTE
      assert.equal((await login(service, "viewer")).status, 200)
    }))

  test("one address trying many accounts is stopped; good sign-ins do not count", () =>
    withService({ maxLoginFailures: 3, maxLoginFailuresPerAddress: 6 }, async (service) => {
      for (let i = 0; i < 10; i++) assert.equal((await login(service, "owner")).status, 200)
      for (const name of ["ghost1", "ghost2", "ghost3", "viewer", "editor", "ghost4"]) {
        assert.equal((await login(service, name, "wrong-password")).status, 401, name)
      }
      assert.equal((await login(service, "owner")).status, 429)
    }))

  test("guesses sent in parallel are counted before their answers", () =>
    withService({ maxLoginFailures: 3 }, async (service) => {
      const replies = await Promise.all(Array.from({ length: 8 }, () => login(service, "viewer", "wrong-password")))
      const statuses = replies.map((r) => r.status).sort()
      assert.deepEqual(statuses, [401, 401, 401, 429, 429, 429, 429, 429])
    }))

  test("checking a password leaves the service's thread free", async () => {
    const stored = hashPasswordSync("long enough")
    let ticks = 0
    const timer = setInterval(() => (ticks += 1), 1)
    try {
      assert.deepEqual(await Promise.all([verifyPassword("long enough", stored), verifyPassword("wrong", stored)]), [true, false])
    } finally {
      clearInterval(timer)
    }
    assert.ok(ticks > 0, "the event loop turned while scrypt ran")
  })
})
