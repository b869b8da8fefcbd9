// The customer's side of the loop the desktop configures, in Chromium against the dev service: a
// customer opens the store from the Portal tab, buys with a coupon, pays on the checkout page and
// sees their key; the Store tab shows the paid order, the Keys tab the key, and a webhook receiver
// gets the "Order paid" alert. A customer's ticket from the portal page reaches the Portal tab, and
// the agent's reply reaches the customer's thread. Hostile texts in the customer's fields stay text.
import assert from "node:assert/strict"
import { createServer, type Server } from "node:http"
import type { AddressInfo } from "node:net"
import { after, before, describe, it } from "node:test"
import type { Page } from "playwright-core"
import { api, demo, signInThroughPage, startStack, type Stack } from "./harness"

const APP_ID = "app_nebula"
// Script that would mark the page if it ran, in the forms' of quotes and tags.
const HOSTILE = `<script>window.pwned=1</script>"'><img src=x onerror="window.pwned=2">`

let stack: Stack
let receiver: Server
let receiverOrigin = ""
const deliveries: { path: string; json: any }[] = []

async function until<T>(find: () => T | undefined, what: string, ms = 15_000): Promise<T> {
  const deadline = Date.now() + ms
  for (;;) {
    const found = find()
    if (found) return found
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`)
    await new Promise((ok) => setTimeout(ok, 100))
  }
}

async function desktop(): Promise<Page & { errors: string[] }> {
  const page = await stack.newPage()
  await page.goto(stack.pageUrl)
  await signInThroughPage(page, demo.email, demo.password)
  return page
}

async function openTab(page: Page, tab: "Portal" | "Store" | "Keys"): Promise<void> {
  await page.getByRole("navigation", { name: "Sections" }).getByRole("button", { name: /Apps/ }).click()
  await page.getByRole("button", { name: /Nebula Launcher/ }).first().click()
  await page.getByRole("heading", { name: "Nebula Launcher", level: 2 }).waitFor()
  await page.getByRole("tab", { name: tab, exact: true }).click()
}

// A customer page opened by one of the Portal tab's buttons, as the system browser would show it.
async function openFromPortalTab(page: Page, button: "Open store" | "Open portal"): Promise<Page> {
  const opened = page.context().waitForEvent("page")
  await page.getByRole("button", { name: button, exact: true }).click()
  const customer = await opened
  await customer.waitForLoadState()
  return customer
}

// Nothing of the hostile texts ran, and the page asked the browser for nothing its policy refuses.
async function assertNothingRan(page: Page, refused: string[]): Promise<void> {
  assert.equal(await page.evaluate(() => (window as unknown as { pwned?: number }).pwned), undefined)
  assert.equal(await page.locator("img[src=x]").count(), 0)
  assert.deepEqual(refused, [])
}

describe("the customer's side of the store and the portal", () => {
  before(async () => {
    receiver = createServer((req, res) => {
      const chunks: Buffer[] = []
      req.on("data", (chunk: Buffer) => chunks.push(chunk))
      req.on("end", () => {
        deliveries.push({ path: req.url ?? "", json: JSON.parse(Buffer.concat(chunks).toString("utf8")) })
        res.writeHead(200, { "Content-Type": "application/json" })
        res.end('{"ok":true}')
      })
    })
    await new Promise<void>((ok) => receiver.listen(0, "127.0.0.1", ok))
    receiverOrigin = `http://127.0.0.1:${(receiver.address() as AddressInfo).port}`
    stack = await startStack()
    const { token } = await api("/auth/login", { body: { identifier: demo.email, password: demo.password, device_name: "e2e" } })
    await api(`/apps/${APP_ID}/integrations`, {
      token,
      body: { webhook_url: `${receiverOrigin}/hook`, bot_alert_events: ["order_paid", "ticket_opened"] },
    })
  })
  after(async () => {
    await stack?.stop()
    await new Promise<void>((ok) => {
      receiver?.closeAllConnections()
      receiver?.close(() => ok())
    })
  })

  it("buys with a coupon on the store page and pays; the desktop shows the order and the key, the webhook the alert", async () => {
    const page = await desktop()
    await openTab(page, "Portal")
    const store = await openFromPortalTab(page, "Open store")
    assert.match(store.url(), new RegExp(`^${stack.serviceOrigin}/store/[a-z0-9-]+$`))
    const refused: string[] = []
    store.on("console", (message) => /Content Security Policy|Refused to/.test(message.text()) && refused.push(message.text()))
    await store.getByRole("banner").getByText("Nebula Launcher").waitFor()

    // A coupon that does not exist comes back as the service's refusal, shown as text.
    const email = "buyer@example.test"
    await store.getByRole("radio", { name: /Nebula Lifetime/ }).check()
    await store.getByLabel("E-mail").fill(email)
    await store.getByLabel("Name").fill(HOSTILE)
    await store.getByLabel("Coupon code").fill(HOSTILE)
    await store.getByRole("button", { name: "Continue to payment" }).click()
    await store.getByRole("alert").filter({ hasText: `There is no coupon ${HOSTILE}.` }).waitFor()
    assert.equal(await store.getByLabel("Name").inputValue(), HOSTILE)

    await store.getByLabel("Coupon code").fill("LAUNCH20")
    await store.getByRole("button", { name: "Continue to payment" }).click()
    await store.getByRole("heading", { name: "Checkout" }).waitFor()
    assert.match(store.url(), /\/checkout\/ord_[0-9a-f]+$/)
    const orderId = store.url().split("/").pop()!
    await store.getByText(HOSTILE, { exact: true }).waitFor()
    assert.match((await store.locator("dl").innerText()).replace(/\s+/g, " "), /Total \$63\.20 Status Waiting for payment/)

    await store.getByRole("button", { name: "Pay", exact: true }).click()
    await store.getByRole("status").filter({ hasText: "Payment received. Thank you!" }).waitFor()
    const key = ((await store.locator("#licence-key").textContent()) ?? "").trim()
    assert.match(key, /^NEB-[A-Z0-9-]+$/)
    await assertNothingRan(store, refused)

    // The alert: sent by the service on the customer's payment, to the receiver the app names.
    const alert = await until(() => deliveries.find((d) => d.json.event === "order_paid"), "the order paid alert")
    assert.equal(alert.path, "/hook")
    assert.equal(alert.json.title, "Order paid")
    assert.match(alert.json.message, new RegExp(orderId))
    assert.equal(alert.json.metadata.by, email)

    // The desktop: the order is paid in the Store tab, the key is in the Keys tab.
    await page.getByRole("button", { name: "Refresh current view" }).click()
    await openTab(page, "Store")
    const row = page.getByRole("row").filter({ hasText: orderId })
    await row.locator(".pill", { hasText: "Paid" }).waitFor()
    await row.getByText(HOSTILE, { exact: true }).waitFor()
    assert.equal(await row.getByRole("button", { name: "Open checkout" }).count(), 0, "a paid order has no checkout to open")
    await openTab(page, "Keys")
    await page.getByText(key, { exact: true }).waitFor()
    await assertNothingRan(page, [])
    assert.deepEqual(page.errors, [])

    // Shown once: the checkout page, opened again, no longer carries the key.
    await store.reload()
    await store.locator("#order-status", { hasText: "Paid" }).waitFor()
    assert.equal(await store.getByText(key).count(), 0)
  })

  it("a ticket from the portal page reaches the Portal tab, and the agent's reply reaches the customer", async () => {
    const page = await desktop()
    await openTab(page, "Portal")
    const portal = await openFromPortalTab(page, "Open portal")
    const refused: string[] = []
    portal.on("console", (message) => /Content Security Policy|Refused to/.test(message.text()) && refused.push(message.text()))
    const subject = `${HOSTILE} ${"Activation trouble ".repeat(6)}`.slice(0, 160)
    const name = `${HOSTILE}`.slice(0, 80)
    await portal.getByLabel("Name").fill(name)
    await portal.getByLabel("E-mail").fill("asker@example.test")
    await portal.getByLabel("Subject").fill(subject)
    await portal.getByLabel("Priority").selectOption("high")
    await portal.getByLabel("Message").fill(`${HOSTILE}\nMy key says it is used up.`)
    await portal.getByRole("button", { name: "Open ticket" }).click()
    await portal.getByRole("heading", { name: subject.trim() }).waitFor()
    const thread = portal.url()
    assert.match(thread, /\/portal\/[a-z0-9-]+\/tickets\/[\w-]{40,}$/)
    await portal.getByText("Keep this page's address").waitFor()
    await portal.locator(".message.customer", { hasText: "My key says it is used up." }).waitFor()
    assert.match((await portal.locator(".message.customer").first().textContent()) ?? "", new RegExp(HOSTILE.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")))
    await assertNothingRan(portal, refused)
    const opened = await until(() => deliveries.find((d) => d.json.event === "ticket_opened"), "the ticket alert")
    assert.equal(opened.json.message, subject.trim())

    // The agent sees it in the Portal tab and answers there.
    await page.getByRole("button", { name: "Refresh current view" }).click()
    await openTab(page, "Portal")
    const row = page.getByRole("row").filter({ hasText: "My key says it is used up." })
    await row.getByText(subject.trim(), { exact: true }).waitFor()
    await row.getByRole("textbox", { name: "Reply" }).fill("We reset your activations.")
    await row.getByRole("button", { name: "Send reply" }).click()
    await page.getByRole("status").filter({ hasText: "Reply sent." }).waitFor()
    await assertNothingRan(page, [])

    // The customer, back on the thread's link, reads the reply and answers.
    await portal.goto(thread)
    await portal.locator(".message.agent", { hasText: "We reset your activations." }).waitFor()
    assert.match((await portal.locator(".message.agent").textContent()) ?? "", /^Nebula Launcher support · /)
    await portal.getByLabel("Your answer").fill(`Works now ${HOSTILE}`)
    await portal.getByRole("button", { name: "Send answer" }).click()
    await portal.locator(".message.customer", { hasText: "Works now" }).waitFor()
    assert.equal(portal.url(), thread)
    await assertNothingRan(portal, refused)

    await page.getByRole("button", { name: "Refresh current view" }).click()
    await openTab(page, "Portal")
    await page.getByRole("row").filter({ hasText: "My key says it is used up." }).getByText(`Works now ${HOSTILE}`).waitFor()
    assert.deepEqual(page.errors, [])
  })

  it("a switched-off portal says so at the addresses the desktop opens", async () => {
    const { token } = await api("/auth/login", { body: { identifier: demo.email, password: demo.password, device_name: "e2e" } })
    await api(`/apps/${APP_ID}/portal`, { token, body: { enabled: false } })
    const page = await desktop()
    await openTab(page, "Portal")
    await page.getByText("Portal disabled").waitFor()
    for (const button of ["Open store", "Open portal"] as const) {
      const closed = await openFromPortalTab(page, button)
      await closed.getByRole("heading", { name: "This portal is closed" }).waitFor()
      assert.equal(await closed.locator("form").count(), 0, button)
    }
    await api(`/apps/${APP_ID}/portal`, { token, body: { enabled: true } })
  })
})
