// The customer portal's settings and the support desk over HTTP: validation texts, built addresses,
// unique slugs and domains, and a conversation between a customer and an agent.
import assert from "node:assert/strict"
import { after, before, describe, test } from "node:test"
import { isHostName, portalAddresses } from "../src/areas/portal.ts"
import type { Fixture } from "../src/store.ts"
import { startService, type TestService } from "./helpers.ts"

// Seeds give only the members a test needs; the service fills in the rest.
const seed = {
  accounts: [
    { id: "acct_owner", email: "owner@example.test", username: "owner" },
    { id: "acct_viewer", email: "viewer@example.test", username: "viewer" },
    { id: "acct_support", email: "support@example.test", username: "support" },
  ],
  apps: [
    {
      id: "app_a", name: "A", owner_id: "acct_owner",
      members: [{ account_id: "acct_viewer", role: "viewer" }, { account_id: "acct_support", role: "support_only" }],
      portal: {
        slug: "alpha",
        tickets: [
          { id: "t_old", subject: "Old", customer_email: "old@example.test", status: "resolved", updated_at: "2026-01-01T00:00:00Z", messages: [] },
        ],
      },
    },
    { id: "app_b", name: "B", owner_id: "acct_owner", portal: { slug: "bravo", custom_domain: "help.bravo.example" } },
  ],
} as Fixture

describe("portal addresses and host names", () => {
  test("paths on the service without a custom domain, the domain's own addresses with one", () => {
    assert.deepEqual(portalAddresses({ slug: "alpha", custom_domain: "" }), { public_url: "", url: "/portal/alpha", store_url: "/store/alpha" })
    assert.deepEqual(portalAddresses({ slug: "alpha", custom_domain: "portal.example.com" }), {
      public_url: "https://portal.example.com/", url: "/portal/alpha", store_url: "https://portal.example.com/store",
    })
  })

  test("host names", () => {
    for (const good of ["portal.example.com", "a-b.c.io", "x1.example"]) assert.equal(isHostName(good), true, good)
    for (const bad of ["localhost", "https://x.example", "x.example:8080", "x.example/path", "-x.example", "x..example", "10.0.0.1", "a b.example"]) {
      assert.equal(isHostName(bad), false, bad)
    }
  })
})

describe("portal and support over HTTP", () => {
  let service: TestService
  const tokens: Record<string, string> = {}
  before(async () => {
    service = await startService({ now: () => Date.parse("2026-03-01T12:00:00Z") }, {}, seed)
    for (const who of ["owner", "viewer", "support"]) tokens[who] = await service.signIn(`${who}@example.test`)
  })
  after(() => service.close())

  const portal = async (app = "app_a", who = "owner") => (await service.call("GET", `/apps/${app}/workspace-ops`, { token: tokens[who] })).body.portal
  const save = (body: Record<string, unknown>, who = "owner") => service.call("POST", "/apps/app_a/portal", { token: tokens[who], body })

  test("refuses settings with a clear message each", async () => {
    const cases: [Record<string, unknown>, string][] = [
      [{ brand_name: "  " }, "Brand name is required."],
      [{ support_email: "help" }, "Support email must be an email address like help@example.com."],
      [{ accent_color: "#12345" }, "Accent color must be empty or # followed by six hex digits, like #2AAE9B."],
      [{ accent_color: "blue" }, "Accent color must be empty or # followed by six hex digits, like #2AAE9B."],
      [{ slug: "Alpha" }, "Portal slug must be 1 to 48 lower-case letters, digits and hyphens, starting and ending with a letter or digit."],
      [{ slug: "a_b" }, "Portal slug must be 1 to 48 lower-case letters, digits and hyphens, starting and ending with a letter or digit."],
      [{ slug: "bravo" }, "The portal slug bravo is taken by another app."],
      [{ custom_domain: "https://help.example" }, "Custom domain must be a host name like portal.example.com (no scheme, port or path)."],
      [{ custom_domain: "HELP.bravo.example" }, "The custom domain help.bravo.example is used by another app."],
      [{ logo_url: "javascript:alert(1)" }, "Logo URL must be an http:// or https:// address."],
      [{ logo_url: "/logo.png" }, "Logo URL must be an http:// or https:// address."],
      [{ enabled: "yes" }, "Portal enabled must be true or false."],
    ]
    for (const [body, message] of cases) {
      const reply = await save(body)
      assert.deepEqual([reply.status, reply.body.message], [400, message], JSON.stringify(body))
    }
    assert.equal((await portal()).slug, "alpha")
  })

  test("a manager saves the twelve settings; the record shows them with built addresses", async () => {
    const reply = await save({
      enabled: true, brand_name: " Alpha Games ", hero_title: "Hi", hero_text: "Copy", support_email: "help@alpha.example",
      logo_url: "https://cdn.alpha.example/logo.png", accent_color: "#2aae9b", device_trust_enabled: true, passkeys_enabled: true,
      sso_enabled: false, custom_domain: "Portal.Alpha.example", slug: "alpha-games",
    })
    assert.deepEqual([reply.status, reply.body.message], [200, "Customer portal settings saved."])
    const after = await portal()
    assert.equal(after.brand_name, "Alpha Games")
    assert.equal(after.accent_color, "#2aae9b")
    assert.deepEqual([after.public_url, after.url, after.store_url], ["https://portal.alpha.example/", "/portal/alpha-games", "https://portal.alpha.example/store"])
    // Clearing the colour and the domain is allowed.
    await save({ accent_color: "", custom_domain: "" })
    const cleared = await portal()
    assert.deepEqual([cleared.accent_color, cleared.public_url, cleared.store_url], ["", "", "/store/alpha-games"])
  })

  test("a viewer and a support teammate cannot change the portal", async () => {
    for (const who of ["viewer", "support"]) {
      const reply = await save({ brand_name: "Mine" }, who)
      assert.deepEqual([reply.status, reply.body.message], [403, "Your role cannot manage the customer portal."])
    }
  })

  test("a customer opens a ticket, support answers and resolves it, the customer's answer reopens it", async () => {
    const opened = await service.call("POST", "/__dev/apps/app_a/support/tickets", {
      body: { customer_name: "Pat", customer_email: "Pat@Example.test", subject: "Cannot log in", body: "Help!", priority: "high" },
    })
    assert.equal(opened.status, 201)
    const id = opened.body.ticket.id
    let record = await portal()
    assert.equal(record.ticket_count, 2)
    assert.equal(record.tickets[0].id, id, "the latest conversation comes first")

    const viewerReply = await service.call("POST", `/apps/app_a/support/${id}/reply`, { token: tokens.viewer, body: { body: "Hi" } })
    assert.deepEqual([viewerReply.status, viewerReply.body.message], [403, "Your role cannot work support tickets."])
    const blank = await service.call("POST", `/apps/app_a/support/${id}/reply`, { token: tokens.support, body: { body: "   " } })
    assert.deepEqual([blank.status, blank.body.message], [400, "Write a message first."])

    const replied = await service.call("POST", `/apps/app_a/support/${id}/reply`, { token: tokens.support, body: { body: " Try again now. " } })
    assert.deepEqual([replied.status, replied.body.message], [200, "Reply sent."])
    const badStatus = await service.call("POST", `/apps/app_a/support/${id}/status`, { token: tokens.support, body: { status: "done" } })
    assert.deepEqual([badStatus.status, badStatus.body.message], [400, "Status must be one of open, pending, resolved, closed."])
    const resolved = await service.call("POST", `/apps/app_a/support/${id}/status`, { token: tokens.support, body: { status: "resolved" } })
    assert.deepEqual([resolved.status, resolved.body.message], [200, "Ticket marked resolved."])

    record = await portal()
    let ticket = record.tickets.find((t: { id: string }) => t.id === id)
    assert.equal(ticket.status, "resolved")
    assert.equal(ticket.customer_email, "pat@example.test")
    assert.deepEqual(ticket.messages.map((m: { author_type: string; body: string }) => [m.author_type, m.body]), [["customer", "Help!"], ["agent", "Try again now."]])

    await service.call("POST", `/__dev/apps/app_a/support/${id}/messages`, { body: { body: "Still broken." } })
    ticket = (await portal()).tickets.find((t: { id: string }) => t.id === id)
    assert.equal(ticket.status, "open")
    assert.equal(ticket.messages.length, 3)
  })

  test("another app's ticket is not found through this app", async () => {
    const reply = await service.call("POST", "/apps/app_b/support/t_old/reply", { token: tokens.owner, body: { body: "Hi" } })
    assert.deepEqual([reply.status, reply.body.message], [404, "Ticket not found."])
  })
})
