// The bots view against the real dev service, with a local receiver standing in for the webhook
// endpoint, Discord and Telegram: saved channels get a live test and the service's own alerts.
import assert from "node:assert/strict"
import { createHmac } from "node:crypto"
import { createServer, type IncomingHttpHeaders, type Server } from "node:http"
import type { AddressInfo } from "node:net"
import { after, before, describe, it } from "node:test"
import type { Page } from "playwright-core"
import { api, demo, DEMO_PASSWORD, openSection, signInThroughPage, startStack, type Stack } from "./harness"

const SECRET = "e2e-webhook-signing-key"
const DISCORD_PATH = "/api/webhooks/112233445566/e2e-discord-token"

interface Delivery {
  path: string
  headers: IncomingHttpHeaders
  body: string
  json: any
}

let stack: Stack
let receiver: Server
let receiverOrigin = ""
const deliveries: Delivery[] = []

async function until<T>(find: () => T | undefined, what: string, timeoutMs = 10_000): Promise<T> {
  const deadline = Date.now() + timeoutMs
  for (;;) {
    const found = find()
    if (found !== undefined) return found
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}; received ${JSON.stringify(deliveries.map((d) => d.path))}`)
    await new Promise((ok) => setTimeout(ok, 100))
  }
}

async function signedIn(identifier: string): Promise<Page> {
  const page = await stack.newPage()
  await page.goto(stack.pageUrl)
  await signInThroughPage(page, identifier, DEMO_PASSWORD)
  await openSection(page, "Settings")
  await page.getByRole("region", { name: "Selected bots workspace" }).getByRole("heading", { name: "Nebula Launcher" }).waitFor()
  return page
}

async function notice(page: Page, text: string): Promise<void> {
  await page.getByRole("status").filter({ hasText: text }).waitFor()
}

describe("bots view", () => {
  before(async () => {
    receiver = createServer((req, res) => {
      const chunks: Buffer[] = []
      req.on("data", (chunk: Buffer) => chunks.push(chunk))
      req.on("end", () => {
        const body = Buffer.concat(chunks).toString("utf8")
        deliveries.push({ path: req.url ?? "", headers: req.headers, body, json: JSON.parse(body) })
        // Discord answers an executed webhook with 204.
        res.writeHead(req.url?.startsWith("/api/webhooks/") ? 204 : 200, { "Content-Type": "application/json" })
        res.end(req.url?.startsWith("/api/webhooks/") ? "" : '{"ok":true}')
      })
    })
    await new Promise<void>((ok) => receiver.listen(0, "127.0.0.1", ok))
    receiverOrigin = `http://127.0.0.1:${(receiver.address() as AddressInfo).port}`
    stack = await startStack({
      serviceArgs: ["--discord-api-base", receiverOrigin, "--telegram-api-base", receiverOrigin, "--webhook-secret", SECRET],
    })
  })
  after(async () => {
    await stack?.stop()
    await new Promise<void>((ok) => {
      receiver?.closeAllConnections()
      receiver?.close(() => ok())
    })
  })

  it("saves a webhook and a Discord address, and a live test reaches both with the prefix", async () => {
    const page = await signedIn(demo.email)
    const webhook = page.getByRole("region", { name: "Webhook", exact: true })
    await webhook.getByLabel("Webhook URL").fill(`${receiverOrigin}/hook`)
    await webhook.getByRole("button", { name: "Save" }).click()
    await notice(page, "Bot settings saved.")
    // A webhook address often carries a token: it comes back masked too.
    assert.equal(await webhook.getByLabel("Webhook URL").inputValue(), `${receiverOrigin}/h…`)

    const discord = page.getByRole("region", { name: "Discord bot" })
    await discord.getByLabel("Discord webhook URL").fill(`https://discord.com${DISCORD_PATH}`)
    await discord.getByRole("button", { name: "Save" }).click()
    await notice(page, "Bot settings saved.")
    // The address is a credential: it comes back masked.
    assert.match(await discord.getByLabel("Discord webhook URL").inputValue(), /^https:\/\/discord\.com\/api\/webhooks\/112233445566\/e2e-…$/)

    const controls = page.getByRole("region", { name: "Alert controls" })
    await controls.getByLabel("Bot message prefix").pressSequentially("nebu")
    assert.equal(await controls.getByLabel("Bot message prefix").inputValue(), "NEBU")
    const locked = controls.getByRole("checkbox", { name: /Security alerts/ })
    assert.equal(await locked.isDisabled(), true)
    await controls.getByRole("checkbox", { name: "Key revoked or paused" }).check()
    // Saving sends the masked Discord address back; the service keeps the real one.
    await controls.getByRole("button", { name: "Save alert controls" }).click()
    await notice(page, "Bot settings saved.")

    const test = page.getByRole("region", { name: "Send a live test" })
    await test.getByLabel("Title").fill("Hello from e2e")
    await test.getByRole("button", { name: "Send live test" }).click()
    await notice(page, "Test message sent. (webhook, discord)")

    const hook = await until(() => deliveries.find((d) => d.path === "/hook" && d.json.event === "bot_test"), "the webhook test")
    assert.equal(hook.headers["x-corvane-signature"], `sha256=${createHmac("sha256", SECRET).update(hook.body).digest("hex")}`)
    assert.equal(hook.json.text, "[NEBU] Hello from e2e")
    assert.equal(hook.json.app.name, "Nebula Launcher")
    const toDiscord = await until(() => deliveries.find((d) => d.path === DISCORD_PATH), "the Discord test")
    assert.equal(toDiscord.json.content, "[NEBU] Hello from e2e")
    assert.equal(toDiscord.json.embeds[0].description, "Your Corvane bot connection is working.")
  })

  it("announces a revoked key to the saved channels", async () => {
    const { token } = await api("/auth/login", { body: { identifier: demo.email, password: DEMO_PASSWORD, device_name: "e2e" } })
    const before = deliveries.length
    await api("/apps/app_nebula/keys/key_nebula_1/revoke", { token, body: {} })
    const hook = await until(() => deliveries.slice(before).find((d) => d.path === "/hook" && d.json.event === "key_revoked"), "the key alert")
    assert.equal(hook.json.text, "[NEBU] Key revoked")
    const toDiscord = await until(() => deliveries.slice(before).find((d) => d.path === DISCORD_PATH), "the Discord key alert")
    assert.equal(toDiscord.json.content, "[NEBU] Key revoked")

    const outbox = await (await fetch(`${stack.serviceOrigin}/__dev/alerts/outbox?app_id=app_nebula`)).json()
    assert.ok(outbox.deliveries.some((d: { event: string; state: string }) => d.event === "key_revoked" && d.state === "delivered"))
  })

  it("shows a viewer every setting with every control disabled and the read-only texts", async () => {
    const page = await signedIn("vic@corvane.test")
    await page.getByText("Save a Discord or Telegram channel with editor access before sending a test.").waitFor()
    // The addresses are credentials: a viewer sees the settings without them.
    assert.equal(await page.getByLabel("Webhook URL", { exact: true }).inputValue(), "")
    for (const name of ["Configure delivery channels", "Alert controls", "Send a live test", "Send a manual alert"]) {
      const region = page.getByRole("region", { name, exact: true })
      const controls = region.locator("input, select, textarea, button")
      const count = await controls.count()
      assert.ok(count > 0, name)
      for (let i = 0; i < count; i += 1) assert.equal(await controls.nth(i).isDisabled(), true, `${name}: control ${i}`)
    }

    // Two columns above 1360 px (the picker 300 to 360 px wide), one at 1360 px and below.
    const layout = async (width: number) => {
      await page.setViewportSize({ width, height: 880 })
      const picker = (await page.getByRole("region", { name: "Bots workspaces" }).boundingBox())!
      const header = (await page.getByRole("region", { name: "Selected bots workspace" }).boundingBox())!
      return { side: header.x >= picker.x + picker.width, pickerWidth: picker.width }
    }
    const wide = await layout(1361)
    assert.equal(wide.side, true)
    assert.ok(wide.pickerWidth >= 300 && wide.pickerWidth <= 360, String(wide.pickerWidth))
    assert.equal((await layout(1360)).side, false)
    assert.deepEqual(page.errors, [])
  })
})
