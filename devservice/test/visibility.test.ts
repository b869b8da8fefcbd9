import assert from "node:assert/strict"
import { after, before, describe, test } from "node:test"
import type { Fixture } from "../src/store.ts"
import { startService, type TestService } from "./helpers.ts"

// One shared app whose every part holds something recognisable.
const seed = {
  accounts: [
    { id: "acct_owner", email: "owner@example.test", username: "owner" },
    { id: "acct_mate", email: "mate@example.test", username: "mate" },
  ],
  apps: [
    {
      id: "app_shop",
      name: "Shop",
      owner_id: "acct_owner",
      members: [{ account_id: "acct_mate", role: "viewer" }],
      users: [{ id: "usr_1", username: "enduser", created_at: "2026-12-01T00:00:00Z" }],
      vars: [{ name: "motd", value: "hi" }],
      sessions_count: 3,
      keys: [{ id: "k1", key: "SHOP-AAAA-AAAA-AAAA-AAAA" }],
      logs: [{ event: "key_generate", summary: "log-marker", ip: "198.51.100.77", actor_email: "owner@example.test", created_at: "2026-12-01T00:00:00Z" }],
      integrations: { discord_webhook_url: "https://discord.example/api/webhooks/1/secret", telegram_bot_token: "123:secret" },
      growth: { flags: [{ id: "f1", code: "flag-marker" }] },
      portal: { tickets: [{ id: "t1", subject: "Help", customer_email: "ticket-customer@example.test", status: "open" }] },
      releases: { channels: [{ channel: "release-marker" }] },
      storefront: { orders: [{ id: "o1", customer_email: "buyer@example.test", status: "paid", final_amount_usd: "42.00", created_at: "2026-12-01T00:00:00Z" }] },
    },
  ],
} as unknown as Fixture

// What marks each member as filled in.
const markers: Record<string, string> = {
  growth: "flag-marker",
  portal: "ticket-customer@example.test",
  team: "log-marker",
  releases: "release-marker",
  storefront: "buyer@example.test",
  key_stats: '"total":1',
  user_stats: '"total":1',
  vars_count: "1",
  sessions_count: "3",
  last_logs: "198.51.100.77",
}

// Nothing but empty lists, empty texts, zeros and false.
function holdsNothing(value: unknown): boolean {
  if (Array.isArray(value)) return value.length === 0
  if (value && typeof value === "object") return Object.values(value).every(holdsNothing)
  return value === 0 || value === "" || value === false || value === null
}

type Role = "owner" | "viewer" | "support_only" | "billing_only" | "editor"
// The members each caller reads; every other member comes back with nothing in it.
const table: { role: Role; ops: string[]; detail: string[]; revenue: string; secrets: boolean }[] = [
  { role: "owner", ops: ["growth", "portal", "team", "releases", "storefront"], detail: ["key_stats", "user_stats", "vars_count", "sessions_count", "last_logs"], revenue: "$42.00", secrets: true },
  { role: "viewer", ops: ["growth", "portal", "team", "releases"], detail: ["key_stats", "user_stats", "vars_count", "sessions_count", "last_logs"], revenue: "$0.00", secrets: false },
  { role: "support_only", ops: ["portal", "team"], detail: ["key_stats", "user_stats", "vars_count", "sessions_count", "last_logs"], revenue: "$0.00", secrets: false },
  { role: "billing_only", ops: ["storefront"], detail: ["user_stats", "vars_count", "sessions_count"], revenue: "$42.00", secrets: false },
  { role: "editor", ops: ["growth", "portal", "team", "releases", "storefront"], detail: ["key_stats", "user_stats", "vars_count", "sessions_count", "last_logs"], revenue: "$42.00", secrets: true },
]

describe("each member of the record only for callers allowed to read it", () => {
  let service: TestService
  const tokens: Record<string, string> = {}
  before(async () => {
    service = await startService({}, {}, seed)
    tokens.owner = await service.signIn("owner")
    tokens.mate = await service.signIn("mate")
  })
  after(() => service.close())

  for (const row of table) {
    test(`as ${row.role}`, async () => {
      let token = tokens.owner
      if (row.role !== "owner") {
        const shared = await service.call("POST", "/__dev/share", { body: { app_id: "app_shop", email: "mate@example.test", role: row.role } })
        assert.equal(shared.status, 200)
        token = tokens.mate
      }
      const ops = (await service.call("GET", "/apps/app_shop/workspace-ops", { token })).body
      const detail = (await service.call("GET", "/apps/app_shop", { token })).body
      for (const [record, shown] of [[ops, row.ops], [detail, row.detail]] as const) {
        for (const member of Object.keys(record).filter((m) => m !== "app")) {
          const text = JSON.stringify(record[member])
          if (shown.includes(member)) assert.ok(text.includes(markers[member]), `${member} is shown: ${text}`)
          else assert.ok(holdsNothing(record[member]), `${member} is empty: ${text}`)
        }
      }
      assert.deepEqual(Object.keys(ops).sort(), ["app", "growth", "portal", "releases", "storefront", "team"])

      const overview = (await service.call("GET", "/overview", { token })).body
      assert.equal(overview.cockpit_cards.find((c: { label: string }) => c.label === "Revenue").value, row.revenue)

      const { integrations } = (await service.call("GET", "/apps/app_shop/integrations", { token })).body
      // Never whole: masked for editors, empty for everyone else.
      assert.equal(integrations.discord_webhook_url, row.secrets ? "https://discord.example/api/webhooks/1/se…" : "")
      assert.equal(integrations.telegram_bot_token, row.secrets ? "123:se…" : "")
    })
  }
})
