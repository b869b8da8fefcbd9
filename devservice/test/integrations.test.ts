import assert from "node:assert/strict"
import { createHmac } from "node:crypto"
import { createServer, type IncomingMessage, type ServerResponse } from "node:http"
import type { AddressInfo } from "node:net"
import { after, afterEach, before, beforeEach, describe, test } from "node:test"
import { configureAlertPost, maskWebhookUrl, type AlertPost } from "../src/areas/integrations-delivery.ts"
import { isInternalAddress, systemResolver, type Resolver } from "../src/areas/integrations-network.ts"
import { launch, PASSWORD, startService, stop, type TestService } from "./helpers.ts"

// A local stand-in for the webhook receiver, Discord and Telegram: records every request and answers
// with whatever `answer` says for its path.
interface Received {
  path: string
  headers: IncomingMessage["headers"]
  body: string
  json: any
}

async function startReceiver() {
  const received: Received[] = []
  let answer: (path: string) => { status: number; body?: unknown; delayMs?: number; headers?: Record<string, string> } = () => ({ status: 200, body: { ok: true } })
  const server = createServer((req: IncomingMessage, res: ServerResponse) => {
    const chunks: Buffer[] = []
    req.on("data", (c: Buffer) => chunks.push(c))
    req.on("end", () => {
      const body = Buffer.concat(chunks).toString("utf8")
      const path = req.url ?? "/"
      received.push({ path, headers: req.headers, body, json: body ? JSON.parse(body) : null })
      const { status, body: reply, delayMs = 0, headers = {} } = answer(path)
      setTimeout(() => {
        res.writeHead(status, { "Content-Type": "application/json", ...headers })
        res.end(reply === undefined ? "" : JSON.stringify(reply))
      }, delayMs)
    })
  })
  await new Promise<void>((ok) => server.listen(0, "127.0.0.1", ok))
  const origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`
  return {
    origin,
    received,
    answerWith(fn: typeof answer) {
      answer = fn
    },
    reset() {
      received.length = 0
      answer = () => ({ status: 200, body: { ok: true } })
    },
    close: () => new Promise<void>((ok) => { server.closeAllConnections(); server.close(() => ok()) }),
  }
}

const SECRET = "test-signing-key"
const TELEGRAM_TOKEN = "123456789:AAEabcdefghijklmnopqrstuvwxyz0123"
const DISCORD = "https://discord.com/api/webhooks/42/discord-secret-token"

describe("integrations", () => {
  let service: TestService
  let receiver: Awaited<ReturnType<typeof startReceiver>>
  let post: AlertPost
  const tokens: Record<string, string> = {}

  const integrations = (who = "owner", app = "app_web") => service.call("GET", `/apps/${app}/integrations`, { token: tokens[who] })
  const save = (body: unknown, who = "owner") => service.call("POST", "/apps/app_web/integrations", { token: tokens[who], body })
  const stored = () => service.state.apps.find((a) => a.id === "app_web")!.integrations

  before(async () => {
    service = await startService()
    receiver = await startReceiver()
    for (const who of ["owner", "viewer", "editor"]) tokens[who] = await service.signIn(who)
  })
  beforeEach(() => {
    receiver.reset()
    post = configureAlertPost(service.state, {
      webhookSecret: SECRET, discordBase: receiver.origin, telegramBase: receiver.origin, timeoutMs: 2000, maxAttempts: 3, backoffMs: 5,
      // The receiver listens on 127.0.0.1.
      allowLocalReceivers: true,
    })
  })
  afterEach(async () => {
    await post.idle()
    const app = service.state.apps.find((a) => a.id === "app_web")!
    app.integrations = { webhook_url: "", discord_webhook_url: "", telegram_bot_token: "", telegram_chat_id: "", bot_alert_prefix: "", bot_alert_events: ["security_alert", "approval_requested"] }
  })
  after(async () => {
    await service?.close()
    await receiver?.close()
  })

  test("a save refuses bad fields with a message naming them", async () => {
    const cases: [Record<string, unknown>, string][] = [
      [{ webhook_url: "ftp://example.test/hook" }, "Webhook URL must use https:// (http:// only for 127.0.0.1, localhost or [::1] while developing)."],
      [{ webhook_url: "http://example.test/hook" }, "Webhook URL must use https:// (http:// only for 127.0.0.1, localhost or [::1] while developing)."],
      [{ webhook_url: "not an address" }, "Webhook URL must be a full address starting with https://."],
      [{ webhook_url: "https://user:pw@example.test/hook" }, "Webhook URL must not hold a user name or password."],
      [{ webhook_url: 42 }, "Webhook URL must be text."],
      [{ discord_webhook_url: "https://discord.com/channels/1/2" }, "Discord webhook URL must look like https://discord.com/api/webhooks/ID/TOKEN."],
      [{ discord_webhook_url: "http://discord.com/api/webhooks/1/x" }, "Discord webhook URL must use https:// (http:// only for 127.0.0.1, localhost or [::1] while developing)."],
      [{ telegram_bot_token: "abc:def", telegram_chat_id: "1" }, "Bot token must look like 123456789:AAE… (digits, a colon, then the token)."],
      [{ telegram_bot_token: TELEGRAM_TOKEN, telegram_chat_id: "@channel" }, "Chat ID must be digits with an optional leading minus, like -1001234567890."],
      [{ telegram_bot_token: TELEGRAM_TOKEN, telegram_chat_id: "" }, "Telegram needs both a bot token and a chat ID (or neither)."],
      [{ bot_alert_prefix: "X".repeat(25) }, "Bot message prefix can be at most 24 characters."],
      [{ bot_alert_events: "key_revoked" }, "Alert events must be a list of event codes."],
      [{ bot_alert_events: ["key_revoked", "moon_landing"] }, "Unknown alert event: moon_landing. Known events: security_alert, approval_requested, key_generated, key_revoked, order_paid, order_failed, order_chargeback, ticket_opened, release_published."],
    ]
    for (const [body, message] of cases) {
      const reply = await save(body)
      assert.equal(reply.status, 400, JSON.stringify(body))
      assert.equal(reply.body.message, message)
    }
    assert.equal(stored().webhook_url, "", "nothing stored by a refused save")
    assert.equal((await save({ webhook_url: "http://[::1]:9/hook", bot_alert_prefix: "X".repeat(24), telegram_chat_id: "" })).status, 200, "loopback http and 24 characters pass")
  })

  test("only editors save or send; viewers read the settings without the credentials", async () => {
    await save({ webhook_url: `${receiver.origin}/hooks/wh-secret-token`, discord_webhook_url: DISCORD, telegram_bot_token: TELEGRAM_TOKEN, telegram_chat_id: "-100200" })
    for (const [path, body] of [["", { bot_alert_prefix: "X" }], ["/test", { title: "t" }], ["/notify", { title: "t" }]] as const) {
      const reply = await service.call("POST", `/apps/app_web/integrations${path}`, { token: tokens.viewer, body })
      assert.equal(reply.status, 403, path)
    }
    const seen = (await integrations("viewer")).body
    assert.equal(seen.app.can_edit, false)
    assert.equal(seen.integrations.webhook_url, "")
    assert.equal(seen.integrations.discord_webhook_url, "")
    assert.equal(seen.integrations.telegram_bot_token, "")
    assert.equal(seen.integrations.telegram_chat_id, "-100200")
    assert.equal(receiver.received.length, 0)
  })

  test("credentials come back masked, and sending the mask back keeps the stored secret", async () => {
    const first = await save({
      webhook_url: `${receiver.origin}/hooks/wh-secret-token?team=1`, discord_webhook_url: DISCORD, telegram_bot_token: TELEGRAM_TOKEN, telegram_chat_id: "-1001234567890",
      bot_alert_prefix: "NOVA", bot_alert_events: ["security_alert", "approval_requested", "key_revoked"],
    })
    assert.equal(first.status, 200, JSON.stringify(first.body))
    assert.equal(first.body.message, "Bot settings saved.")
    const shown = first.body.integrations
    assert.equal(shown.webhook_url, `${receiver.origin}/hooks/wh-s…`)
    assert.equal(shown.discord_webhook_url, "https://discord.com/api/webhooks/42/disc…")
    assert.equal(shown.telegram_bot_token, "123456789:AAEa…")
    assert.deepEqual((await integrations()).body.integrations, shown, "GET and the save answer agree")

    // The page sends back what it was given, with one other field changed.
    const { bot_event_options: _options, ...settings } = shown
    const again = await save({ ...settings, telegram_chat_id: "-42" })
    assert.equal(again.status, 200, JSON.stringify(again.body))
    assert.equal(stored().webhook_url, `${receiver.origin}/hooks/wh-secret-token?team=1`)
    assert.equal(stored().discord_webhook_url, DISCORD)
    assert.equal(stored().telegram_bot_token, TELEGRAM_TOKEN)
    assert.equal(stored().telegram_chat_id, "-42")
    assert.equal(again.body.integrations.telegram_bot_token, shown.telegram_bot_token)

    // Clearing a secret clears it; a different value replaces it.
    await save({ discord_webhook_url: "", telegram_bot_token: "987:AAEzyxwvutsrqponm", telegram_chat_id: "5" })
    assert.equal(stored().discord_webhook_url, "")
    assert.equal(stored().telegram_bot_token, "987:AAEzyxwvutsrqponm")
  })

  test("locked events keep their state whatever a save sends, and ticks keep their order", async () => {
    await save({ bot_alert_events: ["order_paid", "key_revoked"] })
    assert.deepEqual(stored().bot_alert_events, ["order_paid", "key_revoked", "security_alert", "approval_requested"])
    await save({ bot_alert_events: ["approval_requested", "key_revoked", "key_revoked"] })
    assert.deepEqual(stored().bot_alert_events, ["approval_requested", "key_revoked", "security_alert"])
    const app = service.state.apps.find((a) => a.id === "app_web")!
    app.integrations.bot_alert_events = []
    await save({ bot_alert_events: ["security_alert", "key_revoked"] })
    assert.deepEqual(stored().bot_alert_events, ["key_revoked"], "a locked event that is off cannot be ticked")
  })

  test("a live test reaches the three channels in their public shapes, signed and prefixed", async () => {
    await save({
      webhook_url: `${receiver.origin}/hook?team=1`, discord_webhook_url: DISCORD, telegram_bot_token: TELEGRAM_TOKEN, telegram_chat_id: "-100200",
      bot_alert_prefix: "NOVA",
    })
    const reply = await service.call("POST", "/apps/app_web/integrations/test", {
      token: tokens.owner, body: { channel: "both", title: "Bot connection test", message: "It works." },
    })
    assert.equal(reply.status, 200, JSON.stringify(reply.body))
    assert.equal(reply.body.message, "Test message sent.")
    assert.deepEqual(reply.body.channels, { webhook: "delivered", discord: "delivered", telegram: "delivered" })

    const hook = receiver.received.find((r) => r.path === "/hook?team=1")!
    const signature = createHmac("sha256", SECRET).update(hook.body).digest("hex")
    assert.equal(hook.headers["x-corvane-signature"], `sha256=${signature}`)
    assert.equal(hook.headers["content-type"], "application/json")
    assert.equal(hook.headers["x-corvane-event"], "bot_test")
    assert.equal(hook.json.text, "[NOVA] Bot connection test")
    assert.deepEqual(hook.json.app, { id: "app_web", name: service.state.apps.find((a) => a.id === "app_web")!.name })

    const discord = receiver.received.find((r) => r.path === "/api/webhooks/42/discord-secret-token")!
    assert.equal(discord.json.content, "[NOVA] Bot connection test")
    assert.equal(discord.json.embeds[0].description, "It works.")
    assert.deepEqual(discord.json.allowed_mentions, { parse: [] })

    const telegram = receiver.received.find((r) => r.path === `/bot${TELEGRAM_TOKEN}/sendMessage`)!
    assert.deepEqual(telegram.json, { chat_id: "-100200", text: "[NOVA] Bot connection test\nIt works.", disable_web_page_preview: true })

    // The outbox shows every delivery with the credentials masked.
    const outbox = (await service.call("GET", "/__dev/alerts/outbox?app_id=app_web")).body.deliveries
    assert.deepEqual(outbox.map((d: { channel: string; state: string }) => `${d.channel} ${d.state}`), ["webhook delivered", "discord delivered", "telegram delivered"])
    assert.ok(!JSON.stringify(outbox).includes("discord-secret-token") && !JSON.stringify(outbox).includes(TELEGRAM_TOKEN))
  })

  test("the answer names the channels that took the message and the ones that failed", async () => {
    await save({ discord_webhook_url: DISCORD, telegram_bot_token: TELEGRAM_TOKEN, telegram_chat_id: "7" })
    receiver.answerWith((path) =>
      path.startsWith("/bot") ? { status: 401, body: { ok: false, error_code: 401, description: "Unauthorized" } } : { status: 204 })
    const partial = await service.call("POST", "/apps/app_web/integrations/notify", {
      token: tokens.owner, body: { channel: "both", event: "custom_alert", title: "Manual alert", message: "m", metadata: { customer: "demo", n: 3 } },
    })
    assert.equal(partial.status, 200, JSON.stringify(partial.body))
    // The receiver's own words are never repeated.
    assert.equal(partial.body.message, "Alert sent. Telegram failed: HTTP 401.")
    assert.deepEqual(partial.body.channels, { discord: "delivered" })
    assert.deepEqual(receiver.received[0].json.embeds[0].fields, [
      { name: "customer", value: "demo", inline: true },
      { name: "n", value: "3", inline: true },
    ])

    const none = await service.call("POST", "/apps/app_web/integrations/test", { token: tokens.owner, body: { channel: "telegram", title: "t" } })
    assert.equal(none.status, 502)
    assert.equal(none.body.message, "The test message was not delivered. Telegram failed: HTTP 401.")

    const cases: [unknown, string][] = [
      [{ channel: "pigeon", title: "t" }, 'Channel must be "both", "discord" or "telegram".'],
      [{ channel: "both", title: " " }, "Title is required."],
      [{ title: "t", metadata: ["a"] }, "Metadata must be an object of key: value texts."],
      [{ title: "t", metadata: { a: { b: 1 } } }, "Metadata values must be text, numbers or true/false."],
      [{ title: "t", event: "two words" }, "Event name may hold only letters, digits, dots, colons, underscores and hyphens."],
    ]
    for (const [body, message] of cases) {
      const reply = await service.call("POST", "/apps/app_web/integrations/notify", { token: tokens.owner, body })
      assert.equal(reply.status, 400, JSON.stringify(body))
      assert.equal(reply.body.message, message)
    }
    await save({ discord_webhook_url: "", telegram_bot_token: "", telegram_chat_id: "" })
    const nothing = await service.call("POST", "/apps/app_web/integrations/test", { token: tokens.owner, body: { title: "t" } })
    assert.equal(nothing.body.message, "Save a webhook, Discord or Telegram channel before sending.")
  })

  test("server errors and lost connections are retried with back-off up to the bound; refusals are not", async () => {
    await save({ webhook_url: `${receiver.origin}/hook` })
    receiver.answerWith(() => ({ status: 503, body: { message: "busy" } }))
    const failing = await service.call("POST", "/apps/app_web/integrations/test", { token: tokens.owner, body: { title: "t" } })
    assert.equal(failing.status, 502)
    assert.equal(failing.body.message, "The test message was not delivered. Webhook failed: HTTP 503, retrying.")
    await post.idle()
    assert.equal(receiver.received.length, 3, "three attempts, then it stops")
    const [entry] = post.outbox("app_web")
    assert.equal(entry.state, "failed")
    assert.deepEqual(entry.attempts.map((a) => a.outcome), ["retry", "retry", "failed"])
    assert.equal(new Set(receiver.received.map((r) => r.headers["x-corvane-delivery"])).size, 1, "one delivery id across retries")

    receiver.reset()
    let calls = 0
    receiver.answerWith(() => (++calls < 2 ? { status: 500 } : { status: 200 }))
    await service.call("POST", "/apps/app_web/integrations/test", { token: tokens.owner, body: { title: "t" } })
    await post.idle()
    assert.equal(receiver.received.length, 2)
    assert.equal(post.outbox("app_web").at(-1)!.state, "delivered")

    receiver.reset()
    receiver.answerWith(() => ({ status: 404 }))
    await service.call("POST", "/apps/app_web/integrations/test", { token: tokens.owner, body: { title: "t" } })
    await post.idle()
    assert.equal(receiver.received.length, 1, "a 4xx is final")

    // Nobody listens on the closed receiver port below: network errors are retried too.
    const closed = await startReceiver()
    await closed.close()
    await save({ webhook_url: `${closed.origin}/hook` })
    await service.call("POST", "/apps/app_web/integrations/test", { token: tokens.owner, body: { title: "t" } })
    await post.idle()
    const lost = post.outbox("app_web").at(-1)!
    assert.deepEqual(lost.attempts.map((a) => a.status), [null, null, null])
    assert.match(lost.attempts[0].detail, /network error/)
  })

  test("the service's own events reach the channels whose event is ticked, without holding up the request", async () => {
    await save({ webhook_url: `${receiver.origin}/hook`, bot_alert_prefix: "NOVA", bot_alert_events: ["security_alert"] })
    const pause = await service.call("POST", "/apps/app_web/keys/k_active/pause", { token: tokens.owner })
    assert.equal(pause.status, 200)
    await post.idle()
    assert.equal(receiver.received.length, 0, "key_revoked is not ticked")

    await save({ bot_alert_events: ["security_alert", "key_revoked"] })
    // A slow receiver does not slow the revocation down.
    receiver.answerWith(() => ({ status: 200, delayMs: 1500 }))
    const started = Date.now()
    const revoke = await service.call("POST", "/apps/app_web/keys/k_paused/revoke", { token: tokens.owner })
    assert.equal(revoke.status, 200)
    assert.ok(Date.now() - started < 1000)
    await post.idle()
    assert.equal(receiver.received.length, 1)
    const alert = receiver.received[0].json
    assert.equal(alert.event, "key_revoked")
    assert.equal(alert.text, "[NOVA] Key revoked")
    assert.equal(alert.metadata.by, "owner@example.test")
    assert.ok(!JSON.stringify(alert).includes(service.state.apps[0].keys.find((k) => k.id === "k_paused")!.key), "the key is masked")
  })

  test("keys, orders, tickets and releases each raise their own event", async () => {
    const events = ["key_generated", "order_paid", "order_chargeback", "ticket_opened", "release_published"]
    await save({ webhook_url: `${receiver.origin}/hook`, bot_alert_events: ["security_alert", ...events] })
    const owner = (method: string, path: string, body: object = {}) => service.call(method, path, { token: tokens.owner, body })
    await owner("POST", "/apps/app_web/keys/generate", { qty: 1, max_activations: 1 })
    await owner("POST", "/apps/app_web/products", { code: "solo", name: "Solo", price_usd: "9.00", billing_interval: "one_time", max_activations: 1 })
    const order = (await service.call("POST", "/__dev/apps/app_web/checkout", { body: { product_code: "solo", customer_email: "buyer@example.test", provider: "stripe" } })).body.order
    assert.ok(order?.id, "checkout")
    await owner("POST", `/apps/app_web/orders/${order.id}/mark-paid`, { tx_hash: "tx" })
    await owner("POST", `/apps/app_web/orders/${order.id}/chargeback`, { reason: "" })
    const ticket = await service.call("POST", "/__dev/apps/app_web/support/tickets", { body: { customer_email: "ada@example.test", subject: "Cannot sign in", body: "Help" } })
    assert.equal(ticket.status, 201, JSON.stringify(ticket.body))
    await owner("POST", "/apps/app_web/releases", { channel: "beta", current_version: "2.0.0" })
    await post.idle()
    assert.deepEqual(receiver.received.map((r) => r.json.event), events)
    const opened = receiver.received.find((r) => r.json.event === "ticket_opened")!.json
    assert.deepEqual([opened.title, opened.message, opened.metadata.customer], ["Support ticket opened", "Cannot sign in", "ada@example.test"])
  })

  test("a key change queued for approval announces the request, not the change", async () => {
    await save({ webhook_url: `${receiver.origin}/hook`, bot_alert_events: ["security_alert", "approval_requested", "key_revoked"] })
    const adminPreset = (await service.call("GET", "/apps/app_web/workspace-ops", { token: tokens.owner })).body.team.role_options
      .find((o: { code: string }) => o.code === "admin").permissions
    const shared = await service.call("POST", "/__dev/share", {
      body: { app_id: "app_web", email: "editor@example.test", role: "admin", permissions: { ...adminPreset, approve_destructive_actions: false } },
    })
    assert.equal(shared.status, 200)
    const queued = await service.call("POST", "/apps/app_web/keys/k_active/revoke", { token: tokens.editor })
    assert.equal(queued.body.deferred, true, JSON.stringify(queued.body))
    await post.idle()
    assert.deepEqual(receiver.received.map((r) => r.json.event), ["security_alert", "approval_requested"])
  })
})

describe("where alerts may go", () => {
  let service: TestService
  let receiver: Awaited<ReturnType<typeof startReceiver>>
  let owner = ""
  const port = () => new URL(receiver.origin).port
  // Names a test controls: each resolves to the addresses listed; others (localhost) as the system says.
  const names: Record<string, string[]> = {
    "receiver.test": ["127.0.0.1"],
    "mapped.test": ["::ffff:127.0.0.1"],
    "private.test": ["192.168.1.20"],
    // One public address and one internal one: the connection could pick either.
    "mixed.test": ["93.184.216.34", "10.1.2.3"],
  }
  const resolve: Resolver = (hostname, options, callback) => {
    const list = names[hostname]
    if (!list) return systemResolver(hostname, options, callback)
    callback(null, list.map((address) => ({ address, family: address.includes(":") ? 6 : 4 })))
  }
  const useWebhook = (address: string) => {
    service.state.apps.find((a) => a.id === "app_web")!.integrations.webhook_url = address
  }
  const liveTest = () => service.call("POST", "/apps/app_web/integrations/test", { token: owner, body: { title: "t" } })

  before(async () => {
    service = await startService()
    receiver = await startReceiver()
    owner = await service.signIn("owner")
  })
  after(async () => {
    await service?.close()
    await receiver?.close()
  })

  describe("without --allow-local-receivers", () => {
    let post: AlertPost
    beforeEach(() => {
      receiver.reset()
      post = configureAlertPost(service.state, { timeoutMs: 1500, maxAttempts: 3, backoffMs: 5, resolve })
    })
    afterEach(() => post.idle())

    const refused = (): [string, string][] => [
      ["a loopback name", `http://localhost:${port()}/x`],
      ["loopback", `http://127.0.0.1:${port()}/x`],
      ["127.1", `http://127.1:${port()}/x`],
      ["a decimal number", `http://2130706433:${port()}/x`],
      ["a hexadecimal part", `http://0x7f.0.0.1:${port()}/x`],
      ["IPv6 loopback", `http://[::1]:${port()}/x`],
      ["IPv4-mapped loopback", `http://[::ffff:127.0.0.1]:${port()}/x`],
      ["a name resolving to loopback", `http://receiver.test:${port()}/x`],
      ["a name resolving to mapped loopback", `http://mapped.test:${port()}/x`],
      ["a name resolving to a private address", "https://private.test/x"],
      ["a name with one internal address among public ones", "https://mixed.test/x"],
      ["unspecified", "https://0.0.0.0/x"],
      ["IPv6 unspecified", "https://[::]/x"],
      ["10/8", "https://10.0.0.1/"],
      ["172.16/12", "https://172.16.5.4/"],
      ["192.168/16", "https://192.168.0.1/"],
      ["cloud metadata (link-local)", "https://169.254.169.254/latest/meta-data/"],
      ["IPv6 link-local", "https://[fe80::1]/"],
      ["IPv6 unique local", "https://[fd00::1]/"],
      ["multicast", "https://224.0.0.1/"],
      ["IPv6 multicast", "https://[ff02::1]/"],
      ["IPv4-mapped private", "https://[::ffff:10.0.0.1]/"],
    ]
    test("refuses receivers on this computer and private networks, before connecting, whatever the spelling", async () => {
      for (const [name, address] of refused()) {
        useWebhook(address)
        const reply = await liveTest()
        assert.equal(reply.status, 502, name)
        assert.equal(reply.body.message, "The test message was not delivered. Webhook failed: no answer.", name)
        await post.idle()
        const entry = post.outbox("app_web").at(-1)!
        assert.equal(entry.attempts.length, 1, `${name}: not retried`)
        assert.match(entry.attempts[0].detail, /^refused: /, name)
      }
      assert.equal(receiver.received.length, 0, "nothing reached the local receiver")
    })

    test("the Discord and Telegram channels are held to the same rule", async () => {
      configureAlertPost(service.state, { discordBase: receiver.origin, telegramBase: receiver.origin, timeoutMs: 1500, maxAttempts: 1, resolve })
      const app = service.state.apps.find((a) => a.id === "app_web")!
      Object.assign(app.integrations, { webhook_url: "", discord_webhook_url: DISCORD, telegram_bot_token: TELEGRAM_TOKEN, telegram_chat_id: "1" })
      const reply = await liveTest()
      assert.equal(reply.status, 502)
      assert.equal(reply.body.message, "The test message was not delivered. Discord failed: no answer. Telegram failed: no answer.")
      assert.equal(receiver.received.length, 0)
      Object.assign(app.integrations, { discord_webhook_url: "", telegram_bot_token: "", telegram_chat_id: "" })
    })
  })

  describe("with --allow-local-receivers", () => {
    let post: AlertPost
    beforeEach(() => {
      receiver.reset()
      post = configureAlertPost(service.state, { timeoutMs: 1500, maxAttempts: 2, backoffMs: 5, resolve, allowLocalReceivers: true })
    })
    afterEach(() => post.idle())

    test("local receivers get the alert, by address or by a name resolving to them", async () => {
      for (const address of [`http://127.1:${port()}/a`, `http://[::ffff:127.0.0.1]:${port()}/b`, `http://receiver.test:${port()}/c`]) {
        useWebhook(address)
        const reply = await liveTest()
        assert.equal(reply.status, 200, `${address}: ${JSON.stringify(reply.body)}`)
      }
      assert.deepEqual(receiver.received.map((r) => r.path), ["/a", "/b", "/c"])
    })

    test("answers name only the status: no text from the receiver, and a closed port reads like a slow one", async () => {
      useWebhook(`${receiver.origin}/hook`)
      receiver.answerWith(() => ({ status: 500, body: { message: "db password is hunter2", description: "internal detail" } }))
      const failed = await liveTest()
      assert.equal(failed.body.message, "The test message was not delivered. Webhook failed: HTTP 500, retrying.")
      await post.idle()
      assert.ok(!JSON.stringify(post.outbox("app_web")).includes("hunter2"), "nor in the outbox")

      // Telegram's refusal inside a 200 answer is named without its description.
      const app = service.state.apps.find((a) => a.id === "app_web")!
      configureAlertPost(service.state, { telegramBase: receiver.origin, timeoutMs: 1500, maxAttempts: 1, resolve, allowLocalReceivers: true })
      Object.assign(app.integrations, { webhook_url: "", telegram_bot_token: TELEGRAM_TOKEN, telegram_chat_id: "1" })
      receiver.answerWith(() => ({ status: 200, body: { ok: false, description: "Forbidden: bot was kicked from chat hunter2" } }))
      const telegram = await liveTest()
      assert.equal(telegram.body.message, "The test message was not delivered. Telegram failed: Telegram refused the message.")
      Object.assign(app.integrations, { telegram_bot_token: "", telegram_chat_id: "" })

      const closed = await startReceiver()
      await closed.close()
      configureAlertPost(service.state, { timeoutMs: 300, maxAttempts: 1, resolve, allowLocalReceivers: true })
      useWebhook(`${closed.origin}/hook`)
      const refusedPort = (await liveTest()).body.message
      receiver.answerWith(() => ({ status: 200, delayMs: 1000 }))
      useWebhook(`${receiver.origin}/slow`)
      const silentPort = (await liveTest()).body.message
      assert.equal(refusedPort, "The test message was not delivered. Webhook failed: no answer.")
      assert.equal(silentPort, refusedPort)
    })

    test("a redirect is an answer, never followed", async () => {
      useWebhook(`${receiver.origin}/moved`)
      receiver.answerWith((path) => (path === "/moved" ? { status: 307, body: {}, headers: { Location: `${receiver.origin}/elsewhere` } } : { status: 200 }))
      const reply = await liveTest()
      assert.equal(reply.body.message, "The test message was not delivered. Webhook failed: HTTP 307.")
      await post.idle()
      assert.deepEqual(receiver.received.map((r) => r.path), ["/moved"])
    })
  })
})

describe("masking a webhook address", () => {
  const cases: [string, string][] = [
    ["https://hooks.example/services/T000/B000/XXXXsecretXXXX", "https://hooks.example/services/T000/B000/XXXX…"],
    ["https://discord.com/api/webhooks/42/discord-secret-token", "https://discord.com/api/webhooks/42/disc…"],
    // A trailing slash, a query or a fragment does not leave the token whole.
    ["https://discord.com/api/webhooks/42/discord-secret-token/", "https://discord.com/api/webhooks/42/disc…"],
    ["https://hooks.example/in?token=abcdef&x=/y", "https://hooks.example/…"],
    ["https://hooks.example/?token=abcdef", "https://hooks.example/…"],
    ["https://hooks.example/in/abc#k/secret", "https://hooks.example/in/a…"],
    ["", ""],
  ]
  for (const [address, masked] of cases) {
    test(address || "(empty)", () => {
      assert.equal(maskWebhookUrl(address), masked)
      assert.ok(!masked.includes("secret") && !masked.includes("token="))
    })
  }
})

describe("the service's start", () => {
  let receiver: Awaited<ReturnType<typeof startReceiver>>
  before(async () => {
    receiver = await startReceiver()
  })
  after(() => receiver?.close())

  // The demo account owns Nebula Launcher; its live test goes to a receiver on this computer.
  async function liveTestThrough(args: string[], env: NodeJS.ProcessEnv): Promise<{ status: number; message: string }> {
    const { child, origin } = await launch(["--demo-password", PASSWORD, "--alert-timeout-ms", "1000", ...args], env)
    try {
      const api = async (path: string, body: unknown, token = "") => {
        const response = await fetch(`${origin}/api/dashboard/v1${path}`, {
          method: "POST",
          headers: { "Content-Type": "application/json", ...(token ? { Authorization: `Bearer ${token}` } : {}) },
          body: JSON.stringify(body),
        })
        return { status: response.status, body: (await response.json()) as any }
      }
      const { token } = (await api("/auth/login", { identifier: "demo", password: PASSWORD, device_name: "test" })).body
      const saved = await api("/apps/app_nebula/integrations", { webhook_url: `${receiver.origin}/start`, discord_webhook_url: "", telegram_bot_token: "", telegram_chat_id: "" }, token)
      assert.equal(saved.status, 200, JSON.stringify(saved.body))
      const sent = await api("/apps/app_nebula/integrations/test", { channel: "both", title: "t" }, token)
      return { status: sent.status, message: sent.body.message }
    } finally {
      await stop(child)
    }
  }

  test("local receivers are refused by default, and allowed by --allow-local-receivers or CORVANE_ALLOW_LOCAL_RECEIVERS=1", async () => {
    const env = { ...process.env, CORVANE_ALLOW_LOCAL_RECEIVERS: "" }
    assert.deepEqual(await liveTestThrough([], env), { status: 502, message: "The test message was not delivered. Webhook failed: no answer." })
    assert.equal(receiver.received.length, 0)
    assert.deepEqual(await liveTestThrough(["--allow-local-receivers"], env), { status: 200, message: "Test message sent." })
    assert.deepEqual(await liveTestThrough([], { ...env, CORVANE_ALLOW_LOCAL_RECEIVERS: "1" }), { status: 200, message: "Test message sent." })
    assert.deepEqual(receiver.received.map((r) => r.path), ["/start", "/start"])
  })
})

describe("which addresses count as internal", () => {
  const internal = [
    "127.0.0.1", "127.255.0.9", "0.0.0.0", "10.20.30.40", "100.64.0.1", "169.254.169.254", "172.31.255.255", "192.168.10.1", "224.0.0.251",
    "255.255.255.255", "::1", "::", "::ffff:127.0.0.1", "::ffff:7f00:1", "::ffff:192.168.0.1", "::7f00:1", "64:ff9b::7f00:1", "fd12::1",
    "fe80::1", "ff02::fb", "not-an-address",
  ]
  const external = ["8.8.8.8", "93.184.216.34", "172.32.0.1", "100.128.0.1", "2606:4700::1111", "::ffff:8.8.8.8", "64:ff9b::808:808"]
  for (const address of internal) test(`${address} is internal`, () => assert.equal(isInternalAddress(address), true))
  for (const address of external) test(`${address} is not`, () => assert.equal(isInternalAddress(address), false))
})
