import assert from "node:assert/strict"
import { after, before, describe, test } from "node:test"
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
  { method: "GET", path: "/apps/app_web/workspace-ops", who: "viewer", status: 200 },
  { method: "GET", path: "/apps/app_game/workspace-ops", who: "viewer", status: 404 },
  { method: "POST", path: "/apps/app_web/keys/generate", who: "viewer", body: { qty: 1, max_activations: 1 }, status: 403 },
  { method: "POST", path: "/apps/app_web/keys/generate", who: "editor", body: { qty: 1, max_activations: 1 }, status: 200 },
  { method: "POST", path: "/apps/app_web/keys/k_active/pause", who: "editor", status: 403 },
  { method: "POST", path: "/apps/app_web/keys/k_active/explode", who: "owner", status: 404 },
  { method: "POST", path: "/apps/app_web/keys/missing/pause", who: "owner", status: 404 },
  { method: "POST", path: "/apps/app_web/keys/k%2Fslash/pause", who: "owner", status: 200 },
  { method: "POST", path: "/account/email-change/verify-old", who: "owner", body: { code: "123456" }, status: 409 },
  { method: "POST", path: "/auth/forgot", who: "none", body: { email: "nobody@example.test" }, status: 200 },
  { method: "POST", path: "/auth/forgot", who: "none", body: { email: "not-an-address" }, status: 400 },
  { method: "GET", path: "/__dev/mailbox?email=owner@example.test", who: "none", status: 200 },
]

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
})
