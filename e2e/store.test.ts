// The Store tab against the real dev service in Chromium: connections kept on this computer with
// their secrets sealed, a sale from product to key, recovery actions, the invoice export, and a
// teammate who may manage partners only.
import assert from "node:assert/strict"
import { readFileSync } from "node:fs"
import { after, before, describe, it } from "node:test"
import type { Page } from "playwright-core"
import { api, createVerifiedAccount, demo, signInThroughPage, startStack, uniqueEmail, type Stack } from "./harness"

const APP_ID = "app_nebula"
const STORAGE_KEY = `corvane.desktop.store.connections.${APP_ID}`

let stack: Stack

async function openStore(page: Page, appName = "Nebula Launcher"): Promise<void> {
  await page.getByRole("navigation", { name: "Sections" }).getByRole("button", { name: /Apps/ }).click()
  await page.getByRole("button", { name: new RegExp(appName) }).first().click()
  await page.getByRole("heading", { name: appName, level: 2 }).waitFor()
  await page.getByRole("tab", { name: "Store", exact: true }).click()
  await page.getByRole("heading", { name: "Store connections" }).waitFor()
}

async function signedIn(email: string, password: string): Promise<Page & { errors: string[] }> {
  const page = await stack.newPage({ acceptDownloads: true })
  await page.goto(stack.pageUrl)
  await signInThroughPage(page, email, password)
  return page
}

const region = (page: Page, name: string) => page.getByRole("region", { name, exact: true })
const card = (page: Page, name: string) => page.getByRole("article", { name, exact: true })
const noticeText = (page: Page, text: string | RegExp) => page.getByRole("status").filter({ hasText: text }).waitFor()
const storedEntry = (page: Page) => page.evaluate((key) => localStorage.getItem(key), STORAGE_KEY)

describe("store tab", () => {
  before(async () => {
    stack = await startStack()
  })
  after(async () => {
    await stack?.stop()
  })

  it("seals a saved Stripe connection's secrets in page-local storage and reads them back", async () => {
    const page = await signedIn(demo.email, demo.password)
    await openStore(page)
    const stripe = card(page, "Stripe")
    await stripe.getByRole("checkbox", { name: "Enabled" }).check()
    await stripe.getByLabel("Publishable key").fill("pk_test_e2e")
    await stripe.getByLabel("Secret key").fill("sk_test_TOPSECRET")
    await stripe.getByLabel("Webhook secret").fill("whsec_HOOKSECRET")
    await stripe.getByRole("button", { name: "Save connection" }).click()
    await noticeText(page, "Stripe connection saved locally.")

    const entry = (await storedEntry(page))!
    assert.doesNotMatch(entry, /TOPSECRET|HOOKSECRET/)
    const stored = JSON.parse(entry)
    assert.equal(stored.stripe.public_key, "pk_test_e2e")
    assert.match(stored.stripe.secret_key, /^corvane-protected:browser:/)
    assert.match(stored.stripe.webhook_secret, /^corvane-protected:browser:/)
    // The key that seals them stays inside the browser: it cannot be exported.
    const extractable = await page.evaluate(
      () =>
        new Promise((resolve, reject) => {
          const open = indexedDB.open("corvane.desktop.secrets")
          open.onerror = () => reject(open.error)
          open.onsuccess = () => {
            const get = open.result.transaction("keys").objectStore("keys").get("store-connections")
            get.onsuccess = () => resolve((get.result as CryptoKey).extractable)
          }
        }),
    )
    assert.equal(extractable, false)

    await page.reload()
    await openStore(page)
    // Ready again only once the secret came back: the status needs the secret key.
    await card(page, "Stripe").getByText("Connected locally").waitFor()
    assert.equal(await card(page, "Stripe").getByLabel("Secret key").inputValue(), "sk_test_TOPSECRET")
    assert.deepEqual(page.errors, [])
  })

  it("reads a secret stored in plain text and seals it at the next save", async () => {
    const page = await signedIn(demo.email, demo.password)
    await page.evaluate(
      ([key, value]) => localStorage.setItem(key, value),
      [STORAGE_KEY, JSON.stringify({ paypal: { enabled: true, public_key: "client", secret_key: "pp_PLAINOLD" } })],
    )
    await openStore(page)
    assert.equal(await card(page, "PayPal").getByLabel("Client secret").inputValue(), "pp_PLAINOLD")
    await card(page, "Crypto").getByLabel("Notes").fill("cold wallet")
    await card(page, "Crypto").getByRole("button", { name: "Save connection" }).click()
    await noticeText(page, "Crypto connection saved locally.")
    const stored = JSON.parse((await storedEntry(page))!)
    assert.doesNotMatch(JSON.stringify(stored), /PLAINOLD/)
    assert.match(stored.paypal.secret_key, /^corvane-protected:browser:/)
    assert.equal(stored.paypal.last_saved_at, null)
  })

  it("sells a product with a coupon, pays the order into a new key, then charges it back", async () => {
    const page = await signedIn(demo.email, demo.password)
    await openStore(page)
    const products = region(page, "Products")
    await products.getByLabel("Code").fill("e2e_pro")
    await products.getByLabel("Name").fill("E2E Pro")
    await products.getByLabel("Price (USD)").fill("20.00")
    await products.getByLabel("Max activations").fill("4")
    await products.getByLabel("Included entitlements").fill("beta_launcher")
    await products.getByRole("button", { name: "Create product" }).click()
    await noticeText(page, "Product e2e_pro created.")
    await products.getByText("E2E Pro").waitFor()

    const coupons = region(page, "Coupons")
    await coupons.getByLabel("Code").fill("E2E25")
    await coupons.getByLabel("Discount value").fill("25")
    await coupons.getByRole("button", { name: "Create coupon" }).click()
    await noticeText(page, "Coupon E2E25 created.")

    const checkout = await fetch(`${stack.serviceOrigin}/__dev/apps/${APP_ID}/checkout`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ product_code: "e2e_pro", coupon_code: "E2E25", affiliate_code: "streamerjo", customer_name: "Eve Buyer", customer_email: "eve@example.test" }),
    })
    assert.equal(checkout.status, 201)
    const { order } = (await checkout.json()) as { order: { id: string; final_amount_usd: string; invoice_number: string } }
    assert.equal(order.final_amount_usd, "15.00")

    // The record is read again when the tab is opened again.
    await page.getByRole("tab", { name: "Keys", exact: true }).click()
    await page.getByRole("tab", { name: "Store", exact: true }).click()
    const row = region(page, "Orders").getByRole("row").filter({ hasText: order.id })
    await row.getByText("$15.00").waitFor()
    await row.getByText(`Invoice ${order.invoice_number}`).waitFor()
    await region(page, "Coupons").getByText("1 redeemed").waitFor()
    await row.getByPlaceholder("tx hash for paid orders").fill("0xe2e")
    await row.getByRole("button", { name: "Mark paid" }).click()
    await noticeText(page, /Order marked as paid\. Key .+ issued to eve@example\.test\./)
    const key = /Key (\S+) issued/.exec((await page.getByRole("status").textContent()) ?? "")![1]
    await row.getByText("Paid", { exact: true }).waitFor()
    assert.equal(await row.getByRole("button", { name: "Open checkout" }).count(), 0)

    await page.getByRole("tab", { name: "Keys", exact: true }).click()
    await page.getByRole("row").filter({ hasText: key }).waitFor()

    await page.getByRole("tab", { name: "Store", exact: true }).click()
    const paidRow = region(page, "Orders").getByRole("row").filter({ hasText: order.id })
    await paidRow.getByRole("button", { name: "Chargeback" }).click()
    await noticeText(page, `Order marked as chargeback. Key ${key} revoked.`)
    await paidRow.getByText("Chargeback", { exact: true }).first().waitFor()
    await region(page, "Fraud queue").getByRole("row").filter({ hasText: "eve@example.test" }).getByText("High").waitFor()
    // A chargeback of the same order again is refused by the service, and the row stays as it was.
    await paidRow.getByRole("button", { name: "Chargeback" }).click()
    await page.getByRole("alert").filter({ hasText: "This order is already charged back." }).waitFor()
  })

  it("exports the invoices as a CSV download named after the app", async () => {
    const page = await signedIn(demo.email, demo.password)
    await openStore(page)
    const [download] = await Promise.all([page.waitForEvent("download"), region(page, "Orders").getByRole("button", { name: "Export invoices" }).click()])
    assert.equal(download.suggestedFilename(), `${APP_ID}-invoices.csv`)
    await noticeText(page, "Invoice export downloaded.")
    const csv = readFileSync((await download.path())!, "utf8")
    const lines = csv.split("\r\n")
    assert.match(lines[0], /^"invoice_number","order_id",/)
    assert.ok(lines.some((line) => line.startsWith('"NEB-2026-0001","ord_1001"')), csv)
  })

  it("lets a teammate with partner rights only manage partners", async () => {
    const email = uniqueEmail("partners")
    const password = "correct horse battery 9"
    await createVerifiedAccount(email, email.split("@")[0].replace(/[^a-z0-9]/gi, "").slice(0, 24), password)
    const shared = await fetch(`${stack.serviceOrigin}/__dev/share`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ app_id: APP_ID, email, role: "viewer", permissions: { view_overview: true, manage_affiliates: true } }),
    })
    assert.ok(shared.ok, `share failed: ${shared.status}`)
    const page = await signedIn(email, password)
    await openStore(page)
    assert.ok(await region(page, "Products").getByLabel("Code").isDisabled())
    assert.ok(await region(page, "Coupons").getByRole("button", { name: "Create coupon" }).isDisabled())
    assert.ok(await region(page, "Orders").getByRole("button", { name: "Export invoices" }).isDisabled())
    await region(page, "Store connections").getByText("Read-only").waitFor()
    const partners = region(page, "Affiliates and resellers")
    await partners.getByLabel("Code").fill("reseller/eu")
    await partners.getByLabel("Label").fill("EU Reseller")
    await partners.getByLabel("Type").fill("reseller")
    await partners.getByRole("button", { name: "Create partner" }).click()
    await noticeText(page, "Affiliate reseller/eu created.")
    const row = partners.getByRole("row").filter({ hasText: "EU Reseller" })
    await row.getByRole("button", { name: "Delete" }).click()
    await noticeText(page, "Affiliate reseller/eu deleted.")
    await row.waitFor({ state: "detached" })
    const left = await api(`/apps/${APP_ID}/workspace-ops`, { token: (await api("/auth/login", { body: { identifier: email, password, device_name: "e2e" } })).token })
    assert.deepEqual(left.storefront.affiliates.map((a: { code: string }) => a.code), ["streamerjo"])
  })
})
