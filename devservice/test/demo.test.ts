import assert from "node:assert/strict"
import { readFileSync } from "node:fs"
import { after, before, describe, test } from "node:test"
import type { Fixture } from "../src/store.ts"
import { startService, type TestService } from "./helpers.ts"

// The demo data a new user meets: it must load and fill every part of the workspace.
const demo = JSON.parse(readFileSync(new URL("../fixtures/demo.json", import.meta.url), "utf8")) as Fixture

describe("demo fixture", () => {
  let service: TestService
  let token: string
  before(async () => {
    service = await startService({}, {}, demo)
    token = await service.signIn("demo")
  })
  after(() => service.close())

  test("the demo account owns one app and sees one shared with it", async () => {
    const apps = (await service.call("GET", "/apps", { token })).body.apps
    assert.deepEqual(
      apps.map((a: { name: string; access_source: string }) => [a.name, a.access_source]),
      [["Nebula Launcher", "owner"], ["Orbit Web Console", "team"]],
    )
    const overview = (await service.call("GET", "/overview", { token })).body
    assert.ok(overview.launch_steps.every((s: { done: boolean }) => s.done))
    assert.equal(overview.recent_users[0].username, "quietfox")
  })

  test("the store figures are computed from the orders", async () => {
    const ops = (await service.call("GET", "/apps/app_nebula/workspace-ops", { token })).body
    assert.deepEqual(ops.storefront.summary, { product_count: 2, revenue_usd: "9.99", pending_orders: 1 })
    assert.deepEqual(ops.storefront.fraud_queue, [
      { customer_email: "rene@example.test", attempts: 1, failed: 0, paid: 0, chargebacks: 1, last_order_at: "2026-12-05T12:30:00Z", risk_level: "high" },
      { customer_email: "cardtester@example.test", attempts: 2, failed: 2, paid: 0, chargebacks: 0, last_order_at: "2026-12-02T22:12:00Z", risk_level: "review" },
    ])
    assert.deepEqual(ops.storefront.orders.map((o: { status: string }) => o.status), ["chargeback", "failed", "failed", "pending", "paid"])
    assert.equal(ops.growth.flag_count, 2)
    assert.equal(ops.portal.ticket_count, 3)
    assert.equal(ops.releases.channels[0].channel, "stable")
  })
})
