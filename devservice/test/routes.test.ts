import assert from "node:assert/strict"
import { after, before, describe, test } from "node:test"
import { API_BASE, apiRoutes, DEV_BASE, devRoutes } from "../src/app.ts"
import { startService, type TestService } from "./helpers.ts"

// One row per route and caller: who asks, what they ask, which status comes back.
type Who = "none" | "owner" | "viewer" | "editor" | "bogus"
const cases: { method: string; path: string; who: Who; body?: unknown; status: number }[] = [
  { method: "GET", path: "/health", who: "none", status: 200 },
  { method: "GET", path: "/nowhere", who: "none", status: 404 },
  { method: "GET", path: "/api/dashboard/v1/nowhere", who: "owner", status: 404 },
  { method: "GET", path: "/api/desktop/latest.json", who: "none", status: 404 },
  { method: "DELETE", path: "/apps", who: "owner", status: 405 },
  { method: "GET", path: "/me", who: "none", status: 401 },
  { method: "GET", path: "/me", who: "bogus", status: 401 },
  { method: "GET", path: "/me", who: "owner", status: 200 },
  { method: "GET", path: "/account", who: "owner", status: 200 },
  { method: "GET", path: "/overview", who: "none", status: 401 },
  { method: "GET", path: "/overview", who: "viewer", status: 200 },
  { method: "GET", path: "/apps", who: "none", status: 401 },
  { method: "GET", path: "/apps", who: "viewer", status: 200 },
  { method: "POST", path: "/apps", who: "owner", body: { name: "New", use_case: "game" }, status: 201 },
  { method: "POST", path: "/apps", who: "owner", body: { name: "  ", use_case: "game" }, status: 400 },
  { method: "POST", path: "/apps", who: "owner", body: { name: "X", use_case: "spaceship" }, status: 400 },
  { method: "POST", path: "/apps", who: "owner", body: "[1,2]", status: 400 },
  { method: "POST", path: "/apps", who: "owner", body: "{not json", status: 400 },
  { method: "GET", path: "/apps/app_web", who: "viewer", status: 200 },
  { method: "GET", path: "/apps/app_game", who: "viewer", status: 404 },
  { method: "GET", path: "/apps/nope", who: "owner", status: 404 },
  { method: "GET", path: "/apps/%E0%A4%A", who: "owner", status: 400 },
  { method: "GET", path: "/apps/app_web/keys", who: "viewer", status: 200 },
  { method: "GET", path: "/apps/app_web/integrations", who: "viewer", status: 200 },
  { method: "POST", path: "/apps/app_web/integrations", who: "viewer", body: { bot_alert_prefix: "X" }, status: 403 },
  { method: "POST", path: "/apps/app_web/integrations", who: "editor", body: { webhook_url: "http://example.test/hook" }, status: 400 },
  { method: "POST", path: "/apps/app_web/integrations/test", who: "viewer", body: { title: "t" }, status: 403 },
  { method: "POST", path: "/apps/app_web/integrations/notify", who: "owner", body: { title: "t" }, status: 400 },
  { method: "GET", path: "/__dev/alerts/outbox", who: "none", status: 200 },
  { method: "GET", path: "/apps/app_web/workspace-ops", who: "viewer", status: 200 },
  { method: "GET", path: "/apps/app_game/workspace-ops", who: "viewer", status: 404 },
  { method: "POST", path: "/apps/app_web/keys/generate", who: "viewer", body: { qty: 1, max_activations: 1 }, status: 403 },
  { method: "POST", path: "/apps/app_web/keys/generate", who: "editor", body: { qty: 1, max_activations: 1 }, status: 200 },
  { method: "POST", path: "/apps/app_web/keys/k_active/pause", who: "editor", status: 403 },
  { method: "POST", path: "/apps/app_web/keys/k_active/explode", who: "owner", status: 404 },
  { method: "POST", path: "/apps/app_web/keys/missing/pause", who: "owner", status: 404 },
  { method: "POST", path: "/apps/app_web/keys/k%2Fslash/pause", who: "owner", status: 200 },
  { method: "GET", path: "/apps/app_web/keys/k_active/entitlements", who: "viewer", status: 200 },
  { method: "GET", path: "/apps/app_web/keys/missing/entitlements", who: "owner", status: 404 },
  { method: "POST", path: "/apps/app_web/keys/k_active/entitlements", who: "viewer", body: { feature_code: "x" }, status: 403 },
  { method: "POST", path: "/apps/app_web/keys/k_active/entitlements", who: "editor", body: { feature_code: "x" }, status: 200 },
  { method: "POST", path: "/apps/app_web/feature-flags", who: "viewer", body: { code: "x" }, status: 403 },
  { method: "POST", path: "/apps/app_web/feature-flags", who: "editor", body: { code: "x", rollout_percent: 101 }, status: 400 },
  { method: "POST", path: "/apps/app_web/feature-flags/missing/delete", who: "owner", status: 404 },
  { method: "POST", path: "/apps/app_web/entitlements/missing/delete", who: "owner", status: 404 },
  { method: "POST", path: "/apps/app_web/members", who: "viewer", body: { email: "x@example.test", role: "viewer" }, status: 403 },
  { method: "POST", path: "/apps/app_web/members", who: "owner", body: { email: "x@example.test", role: "viewer" }, status: 200 },
  { method: "POST", path: "/apps/app_web/members/missing/role", who: "owner", body: { role: "viewer" }, status: 404 },
  { method: "POST", path: "/apps/app_web/members/missing/remove", who: "viewer", status: 403 },
  { method: "POST", path: "/apps/app_web/team/invites/missing/role", who: "owner", body: { role: "viewer" }, status: 404 },
  { method: "POST", path: "/apps/app_web/team/invites/missing/remove", who: "owner", status: 404 },
  { method: "POST", path: "/apps/app_web/team/approvals/missing/approve", who: "owner", status: 404 },
  { method: "POST", path: "/apps/app_web/team/approvals/missing/reject", who: "owner", status: 404 },
  { method: "POST", path: "/team/invites/accept", who: "none", body: { token: "inv_x" }, status: 401 },
  { method: "POST", path: "/team/invites/accept", who: "viewer", body: { token: "inv_x" }, status: 404 },
  { method: "POST", path: "/account/email-change/verify-old", who: "owner", body: { code: "123456" }, status: 409 },
  { method: "POST", path: "/auth/register", who: "none", body: { email: "not-an-address" }, status: 400 },
  { method: "POST", path: "/auth/verify-code", who: "none", body: { email: "nobody@example.test", code: "123456" }, status: 400 },
  { method: "POST", path: "/auth/verify-code/resend", who: "none", body: { email: "nobody@example.test" }, status: 200 },
  { method: "POST", path: "/auth/login", who: "none", body: { identifier: "owner", password: "not-the-password" }, status: 401 },
  { method: "POST", path: "/auth/logout", who: "none", status: 401 },
  { method: "POST", path: "/account/email-change/request", who: "none", body: { new_email: "x@example.test" }, status: 401 },
  { method: "POST", path: "/account/email-change/resend", who: "owner", body: { target: "both" }, status: 409 },
  { method: "POST", path: "/account/email-change/verify-new", who: "owner", body: { code: "123456" }, status: 409 },
  { method: "POST", path: "/account/email-change/cancel", who: "owner", status: 409 },
  { method: "POST", path: "/auth/forgot", who: "none", body: { email: "nobody@example.test" }, status: 200 },
  { method: "POST", path: "/auth/forgot", who: "none", body: { email: "not-an-address" }, status: 400 },
  { method: "POST", path: "/apps/app_web/products", who: "viewer", body: { code: "x", price_usd: "1.00" }, status: 403 },
  { method: "POST", path: "/apps/app_web/products", who: "editor", body: { code: "x", price_usd: "1" }, status: 400 },
  { method: "POST", path: "/apps/app_web/products/missing/delete", who: "owner", status: 404 },
  { method: "POST", path: "/apps/app_web/coupons", who: "viewer", body: { code: "X" }, status: 403 },
  { method: "POST", path: "/apps/app_web/coupons/missing/delete", who: "owner", status: 404 },
  { method: "POST", path: "/apps/app_web/affiliates", who: "editor", body: { code: "x" }, status: 403 },
  { method: "POST", path: "/apps/app_web/affiliates/a%2Fb/delete", who: "owner", status: 404 },
  { method: "POST", path: "/apps/app_web/orders/missing/mark-paid", who: "owner", body: { tx_hash: "" }, status: 404 },
  { method: "POST", path: "/apps/app_web/orders/missing/refund", who: "owner", status: 404 },
  { method: "GET", path: "/apps/app_web/invoices/export.csv", who: "viewer", status: 403 },
  { method: "POST", path: "/__dev/apps/app_web/checkout", who: "none", body: { product_code: "none", customer_email: "a@b.test" }, status: 400 },
  { method: "POST", path: "/apps/app_web/portal", who: "viewer", body: { brand_name: "X" }, status: 403 },
  { method: "POST", path: "/apps/app_web/portal", who: "editor", body: { accent_color: "red" }, status: 400 },
  { method: "POST", path: "/apps/app_web/support/missing/reply", who: "owner", body: { body: "Hi" }, status: 404 },
  { method: "POST", path: "/apps/app_web/support/missing/reply", who: "viewer", body: { body: "Hi" }, status: 403 },
  { method: "POST", path: "/apps/app_web/support/missing/status", who: "owner", body: { status: "closed" }, status: 404 },
  { method: "POST", path: "/apps/app_web/releases", who: "viewer", body: { channel: "beta", current_version: "1.0.0" }, status: 403 },
  { method: "POST", path: "/apps/app_web/releases", who: "editor", body: { channel: "beta", current_version: "one" }, status: 400 },
  { method: "POST", path: "/apps/app_web/releases/missing/rollback", who: "owner", status: 404 },
  { method: "POST", path: "/client/releases/check", who: "none", body: { client_token: "ct_unknown", version: "1.0.0", key: "K" }, status: 401 },
  { method: "POST", path: "/__dev/apps/app_web/support/tickets", who: "none", body: { customer_email: "not-an-address" }, status: 400 },
  { method: "POST", path: "/__dev/apps/app_web/support/missing/messages", who: "none", body: { body: "Hi" }, status: 404 },
  { method: "GET", path: "/__dev/mailbox?email=owner@example.test", who: "none", status: 200 },
  { method: "POST", path: "/__dev/share", who: "none", body: { app_id: "nope" }, status: 404 },
  { method: "GET", path: "/__dev/faults", who: "none", status: 200 },
  { method: "POST", path: "/__dev/faults", who: "none", body: { slow_ms: -1 }, status: 400 },
]

// A route's path as a pattern for the table's paths (API rows may leave out the API base).
const escape = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")
function pattern(base: string, path: string, baseOptional: boolean): RegExp {
  const route = escape(path).replace(/:[A-Za-z]+/g, "[^/]+")
  return new RegExp(`^${baseOptional ? `(?:${escape(base)})?` : escape(base)}${route}$`)
}

test("every route of every area has a row in the table, and no route is declared twice", () => {
  const routes = [
    ...apiRoutes.map((r) => ({ ...r, pattern: pattern(API_BASE, r.path, true) })),
    ...devRoutes.map((r) => ({ ...r, pattern: pattern(DEV_BASE, r.path, false) })),
  ]
  const untested = routes
    .filter((r) => !cases.some((c) => c.method === r.method && r.pattern.test(c.path.split("?")[0])))
    .map((r) => `${r.method} ${r.path}`)
  assert.deepEqual(untested, [], "add a row for each new route")
  const declared = routes.map((r) => `${r.method} ${r.pattern}`)
  assert.deepEqual(declared.filter((d, i) => declared.indexOf(d) !== i), [])
})

describe("routes", () => {
  let service: TestService
  const tokens: Record<Who, string> = { none: "", bogus: "cvt_not-a-real-token", owner: "", viewer: "", editor: "" }
  before(async () => {
    service = await startService()
    for (const who of ["owner", "viewer", "editor"] as const) tokens[who] = await service.signIn(who)
  })
  after(() => service.close())

  for (const c of cases) {
    test(`${c.method} ${c.path} as ${c.who} -> ${c.status}`, async () => {
      const reply = await service.call(c.method, c.path, { token: tokens[c.who], body: c.body })
      assert.equal(reply.status, c.status, JSON.stringify(reply.body))
      assert.match(reply.headers.get("content-type") ?? "", /application\/json/)
      if (c.status >= 400) assert.equal(typeof reply.body.message, "string")
    })
  }

  test("a body over the size bound is refused with 413", async () => {
    const reply = await service.call("POST", "/auth/login", { body: { identifier: "x".repeat(1_100_000), password: "p" } })
    assert.equal(reply.status, 413)
  })

  // Nested objects are stored as sent (a manifest, a flag's config); deep ones are refused up front.
  const nested = (levels: number) => '{"a":'.repeat(levels) + "{}" + "}".repeat(levels)
  const deep: [string, string, string, number][] = [
    ["a manifest 5,000 deep", "/apps/app_web/releases", `{"channel":"beta","current_version":"1.0.0","manifest":${nested(5000)}}`, 400],
    ["a flag config 100 deep", "/apps/app_web/feature-flags", `{"code":"deep","name":"Deep","config":${nested(100)}}`, 400],
    ["a manifest 60 deep", "/apps/app_web/releases", `{"channel":"alpha","current_version":"1.0.0","manifest":${nested(60)}}`, 200],
  ]
  for (const [name, path, body, status] of deep) {
    test(`${name} answers ${status}`, async () => {
      const reply = await service.call("POST", path, { token: tokens.owner, body })
      assert.equal(reply.status, status, JSON.stringify(reply.body))
      if (status === 400) assert.equal(reply.body.message, "Request body is nested too deeply (at most 64 levels).")
    })
  }
})
