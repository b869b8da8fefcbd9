import assert from "node:assert/strict"
import { after, before, describe, test } from "node:test"
import { startService, type TestService } from "./helpers.ts"

describe("apps and keys", () => {
  let service: TestService
  const tokens: Record<string, string> = {}
  before(async () => {
    service = await startService()
    for (const who of ["owner", "viewer", "editor"]) tokens[who] = await service.signIn(who)
  })
  after(() => service.close())

  const generate = (body: Record<string, unknown>, who = "owner", app = "app_web") =>
    service.call("POST", `/apps/${app}/keys/generate`, { token: tokens[who], body })

  test("generation bounds", async () => {
    const ok = { qty: 1, duration_days: 30, max_activations: 1, note: "", prefix: "" }
    const table: [Record<string, unknown>, number][] = [
      [{}, 200],
      [{ qty: 200 }, 200],
      [{ qty: 0 }, 400],
      [{ qty: 201 }, 400],
      [{ qty: 1.5 }, 400],
      [{ qty: "3" }, 400],
      [{ duration_days: null }, 200],
      [{ duration_days: 3650 }, 200],
      [{ duration_days: 0 }, 400],
      [{ duration_days: 3651 }, 400],
      [{ max_activations: 50 }, 200],
      [{ max_activations: 0 }, 400],
      [{ max_activations: 51 }, 400],
      [{ prefix: "beta" }, 200],
      [{ prefix: "no spaces" }, 400],
    ]
    for (const [override, status] of table) {
      const reply = await generate({ ...ok, ...override })
      assert.equal(reply.status, status, `${JSON.stringify(override)}: ${JSON.stringify(reply.body)}`)
      if (status === 400) assert.ok(reply.body.message)
    }
    const beta = await generate({ ...ok, qty: 3, prefix: "beta", note: "wave" })
    assert.equal(beta.body.generated.length, 3)
    assert.match(beta.body.generated[0], /^BETA-[A-Z0-9]{4}(-[A-Z0-9]{4}){3}$/)
    assert.match(beta.body.message, /3 keys/)
    const keys = (await service.call("GET", "/apps/app_web/keys", { token: tokens.owner })).body.keys
    assert.equal(keys[0].note, "wave", "newest first")
    const defaulted = await generate({ ...ok, prefix: "" })
    assert.match(defaulted.body.generated[0], /^WEB-/, "an empty prefix takes the app's")
  })

  test("key actions are refused where they make no sense", async () => {
    const table: [string, string, string, number][] = [
      ["app_web", "k_revoked", "resume", 409],
      ["app_web", "k_revoked", "pause", 409],
      ["app_web", "k_revoked", "revoke", 409],
      ["app_web", "k_active", "resume", 409],
      ["app_web", "k_paused", "pause", 409],
      ["app_web", "k_revoked", "reset-hwid", 200],
      ["app_web", "k_active", "reset-ip", 200],
      ["app_web", "k_paused", "resume", 200],
      ["app_web", "k_paused", "revoke", 200],
    ]
    for (const [app, key, action, status] of table) {
      const reply = await service.call("POST", `/apps/${app}/keys/${key}/${action}`, { token: tokens.owner })
      assert.equal(reply.status, status, `${key} ${action}: ${JSON.stringify(reply.body)}`)
    }
    const [key] = (await generate({ qty: 1, max_activations: 1 }, "owner", "app_game")).body.generated
    const gameKey = (await service.call("GET", "/apps/app_game/keys", { token: tokens.owner })).body.keys.find(
      (k: { key: string }) => k.key === key,
    )
    const ipReset = await service.call("POST", `/apps/app_game/keys/${gameKey.id}/reset-ip`, { token: tokens.owner })
    assert.equal(ipReset.status, 400, "reset-ip is for website apps only")

    const keys = (await service.call("GET", "/apps/app_web/keys", { token: tokens.owner })).body.keys
    const byId = Object.fromEntries(keys.map((k: { id: string }) => [k.id, k]))
    assert.equal(byId.k_active.first_ip, null)
    assert.equal(byId.k_paused.revoked, true)
    assert.equal(byId.k_paused.paused, false)
  })

  test("a viewer sees the shared app without its client token and cannot change keys", async () => {
    const apps = (await service.call("GET", "/apps", { token: tokens.viewer })).body.apps
    assert.deepEqual(apps.map((a: { id: string }) => a.id), ["app_web"])
    const [app] = apps
    assert.equal(app.access_source, "team")
    assert.equal(app.access_role, "viewer")
    assert.equal(app.can_edit, false)
    assert.equal(app.permissions.view_keys, true)
    assert.equal(app.client_token, undefined)
    const detail = (await service.call("GET", "/apps/app_web", { token: tokens.viewer })).body
    assert.equal(detail.app.client_token, undefined)
    assert.ok((await service.call("GET", "/apps/app_web", { token: tokens.owner })).body.app.client_token)

    assert.equal((await generate({ qty: 1, max_activations: 1 }, "viewer")).status, 403)
    for (const action of ["revoke", "pause", "reset-hwid"]) {
      const reply = await service.call("POST", `/apps/app_web/keys/k_active/${action}`, { token: tokens.viewer })
      assert.equal(reply.status, 403, action)
    }
    const ops = (await service.call("GET", "/apps/app_web/workspace-ops", { token: tokens.viewer })).body
    assert.ok(ops.team.members.every((m: { mutable: boolean }) => !m.mutable))
  })

  test("shared via the dev endpoint with a role preset; app changes land in the logs", async () => {
    const created = await service.call("POST", "/apps", { token: tokens.editor, body: { name: "Editor's Own", use_case: "api" } })
    assert.equal(created.status, 201)
    const appId = created.body.app.id
    const share = await service.call("POST", "/__dev/share", { body: { app_id: appId, email: "viewer@example.test", role: "billing_only" } })
    assert.equal(share.status, 200, JSON.stringify(share.body))
    const shared = (await service.call("GET", `/apps/${appId}/workspace-ops`, { token: tokens.viewer })).body.app
    assert.equal(shared.can_manage_billing, true)
    assert.equal(shared.can_export_invoices, true)
    assert.equal(shared.permissions.view_keys, false)
    // Without view_keys the list comes back empty rather than failing the app's load.
    assert.deepEqual((await service.call("GET", `/apps/${appId}/keys`, { token: tokens.viewer })).body.keys, [])
    const badRole = await service.call("POST", "/__dev/share", { body: { app_id: appId, email: "viewer@example.test", role: "owner" } })
    assert.equal(badRole.status, 400)

    await service.call("POST", `/apps/${appId}/keys/generate`, { token: tokens.editor, body: { qty: 2, max_activations: 1 } })
    const detail = (await service.call("GET", `/apps/${appId}`, { token: tokens.editor })).body
    assert.deepEqual(detail.last_logs.map((l: { event: string }) => l.event).sort(), ["app_create", "key_generate", "member_add"])
    assert.equal(detail.key_stats.total, 2)
    const overview = (await service.call("GET", "/overview", { token: tokens.editor })).body
    assert.ok(overview.recent_logs.some((l: { event: string; app_name: string }) => l.event === "key_generate" && l.app_name === "Editor's Own"))
    const steps = Object.fromEntries(overview.launch_steps.map((s: { label: string; done: boolean }) => [s.label, s.done]))
    assert.equal(steps["Create your first app"], true)
    assert.equal(steps["Generate your first key"], true)
    assert.equal(steps["Invite a teammate"], true)
  })

  test("the workspace-ops record has all six members in their shapes", async () => {
    const ops = (await service.call("GET", "/apps/app_web/workspace-ops", { token: tokens.owner })).body
    assert.deepEqual(Object.keys(ops).sort(), ["app", "growth", "portal", "releases", "storefront", "team"])
    assert.deepEqual(ops.growth, { flag_count: 0, entitlement_count: 0, flags: [] })
    assert.equal(ops.portal.ticket_count, 0)
    assert.deepEqual(ops.releases.channels.map((c: { channel: string; current_version: string }) => c.channel + c.current_version), ["stable", "beta", "alpha"])
    assert.deepEqual(ops.releases.history, [])
    assert.deepEqual(ops.storefront.summary, { product_count: 0, revenue_usd: "0.00", pending_orders: 0 })
    assert.deepEqual(ops.storefront.providers.map((p: { code: string }) => p.code), ["stripe", "paypal", "crypto"])
    assert.deepEqual(ops.team.role_options.map((r: { code: string }) => r.code), ["viewer", "support_only", "billing_only", "editor", "admin"])
    assert.equal(Object.keys(ops.team.role_options[0].permissions).length, 27)
    const members = ops.team.members.map((m: { email: string; role: string; mutable: boolean }) => [m.email, m.role, m.mutable])
    assert.deepEqual(members.slice(0, 3), [
      ["owner@example.test", "owner", false],
      ["viewer@example.test", "viewer", true],
      ["editor@example.test", "editor", true],
    ])
  })
})
