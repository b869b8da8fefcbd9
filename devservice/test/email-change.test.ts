import assert from "node:assert/strict"
import { after, before, beforeEach, describe, test } from "node:test"
import { startService, type TestService } from "./helpers.ts"

describe("e-mail change", () => {
  let service: TestService
  let token: string
  let n = 0
  let address = ""
  before(async () => {
    service = await startService()
  })
  after(() => service.close())

  // Each test starts from its own account, registered and verified through the API.
  beforeEach(async () => {
    n += 1
    address = `person${n}@example.test`
    await service.call("POST", "/auth/register", {
      body: { email: address, username: `person${n}`, password: "long enough", agree_tos: true },
    })
    const code = await service.latestCode(address)
    token = (await service.call("POST", "/auth/verify-code", { body: { email: address, code } })).body.token
  })

  const post = (step: string, body?: unknown) => service.call("POST", `/account/email-change/${step}`, { token, body })

  for (const order of [["verify-old", "verify-new"], ["verify-new", "verify-old"]] as const) {
    test(`completes when confirmed in the order ${order.join(", ")}`, async () => {
      const target = `moved${n}@example.test`
      const started = await post("request", { new_email: target })
      assert.equal(started.status, 200)
      assert.equal(started.body.account.email_change.pending, true)
      assert.equal(started.body.account.pending_email, target)
      const codes: Record<string, string> = {
        "verify-old": await service.latestCode(address),
        "verify-new": await service.latestCode(target),
      }

      const first = await post(order[0], { code: codes[order[0]] })
      assert.equal(first.status, 200, JSON.stringify(first.body))
      const side = order[0] === "verify-old" ? "current_confirmed" : "new_confirmed"
      assert.equal(first.body.account.email_change[side], true)
      assert.equal(first.body.account.email, address, "not moved until both sides confirm")

      const second = await post(order[1], { code: codes[order[1]] })
      assert.equal(second.status, 200, JSON.stringify(second.body))
      assert.equal(second.body.account.email, target)
      assert.equal(second.body.account.email_change.pending, false)
      assert.equal(second.body.account.pending_email, "")

      // The account now signs in with the new address only.
      const login = (identifier: string) => service.call("POST", "/auth/login", { body: { identifier, password: "long enough" } })
      assert.equal((await login(target)).status, 200)
      assert.equal((await login(address)).status, 401)
    })
  }

  test("a wrong code is refused and leaves the side unconfirmed; the right one still works", async () => {
    await post("request", { new_email: `other${n}@example.test` })
    const right = await service.latestCode(address)
    const wrong = await post("verify-old", { code: right === "999999" ? "999998" : "999999" })
    assert.equal(wrong.status, 400)
    assert.match(wrong.body.message, /not correct/)
    const account = (await service.call("GET", "/account", { token })).body.account
    assert.equal(account.email_change.current_confirmed, false)
    assert.equal((await post("verify-old", { code: right })).status, 200)
  })

  test("an address already in use or malformed is refused", async () => {
    const taken = await post("request", { new_email: "OWNER@example.test" })
    assert.equal(taken.status, 409)
    assert.match(taken.body.message, /already in use/)
    const malformed = await post("request", { new_email: "no-at-sign" })
    assert.equal(malformed.status, 400)
    assert.match(malformed.body.message, /valid email/)
  })

  test("the change fails if someone registers the new address while it waits", async () => {
    const target = `race${n}@example.test`
    await post("request", { new_email: target })
    const codes = [await service.latestCode(address), await service.latestCode(target)]
    await service.call("POST", "/auth/register", {
      body: { email: target, username: `racer${n}`, password: "long enough", agree_tos: true },
    })
    await post("verify-old", { code: codes[0] })
    const last = await post("verify-new", { code: codes[1] })
    assert.equal(last.status, 409)
    const account = (await service.call("GET", "/account", { token })).body.account
    assert.equal(account.email, address)
    assert.equal(account.email_change.pending, false)
  })

  test("resend replaces only unconfirmed codes; cancel clears the change", async () => {
    const target = `again${n}@example.test`
    await post("request", { new_email: target })
    await post("verify-new", { code: await service.latestCode(target) })
    const oldCurrent = await service.latestCode(address)
    assert.equal((await post("resend", { target: "new" })).status, 409)
    assert.equal((await post("resend", { target: "sideways" })).status, 400)
    const both = await post("resend", { target: "both" })
    assert.equal(both.status, 200)
    assert.equal(both.body.message, "Verification code sent.")
    assert.equal((await service.call("GET", `/__dev/mailbox?email=${target}`)).body.messages.length, 1)
    const newCurrent = await service.latestCode(address)
    if (newCurrent !== oldCurrent) assert.equal((await post("verify-old", { code: oldCurrent })).status, 400)

    const cancelled = await post("cancel")
    assert.equal(cancelled.status, 200)
    assert.equal(cancelled.body.account.email_change.pending, false)
    assert.equal((await post("cancel")).status, 409)
  })
})
