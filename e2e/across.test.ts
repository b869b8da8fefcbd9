// Customers, Orders and Team across every app, in Chromium against the real dev service: a buyer
// found by e-mail and followed to the key their order issued, orders of one status from two apps,
// a teammate's roles in two apps, and a viewer who sees only what the role lets them read.
import assert from "node:assert/strict"
import { after, before, describe, it } from "node:test"
import type { Page } from "playwright-core"
import { api, demo, devPost, DEMO_PASSWORD, openSection, signInThroughPage, startStack, type Stack } from "./harness"

const NEBULA = "app_nebula"
const SECOND = "Across Second"

let stack: Stack
let demoToken: string
let secondId: string
let issuedKey: string
let pendingOrder: string

async function signedIn(identifier: string): Promise<Page & { errors: string[] }> {
  const page = await stack.newPage()
  await page.goto(stack.pageUrl)
  await signInThroughPage(page, identifier, DEMO_PASSWORD)
  return page
}

const table = (page: Page, name: string) => page.getByRole("table", { name, exact: true })
const bodyRows = (page: Page, name: string) => table(page, name).locator("tbody tr[aria-rowindex]")

describe("sections across apps", () => {
  before(async () => {
    stack = await startStack()
    demoToken = (await api("/auth/login", { body: { identifier: demo.email, password: demo.password, device_name: "e2e" } })).token
    // A buyer of Nebula whose paid order issued a key.
    const { order } = await devPost(`/apps/${NEBULA}/checkout`, { product_code: "nebula_lifetime", customer_name: "Kim Buyer", customer_email: "kim@example.test" })
    const paid = await api(`/apps/${NEBULA}/orders/${order.id}/mark-paid`, { token: demoToken, body: { tx_hash: "0xacross" } })
    issuedKey = /Key (\S+) issued/.exec(paid.message)![1]
    // A second app of demo's with an order still waiting for its payment, shared with Ava as an editor.
    secondId = (await api("/apps", { token: demoToken, body: { name: SECOND, use_case: "website" } })).app.id
    await api(`/apps/${secondId}/products`, { token: demoToken, body: { code: "second_basic", name: "Second Basic", price_usd: "9.00" } })
    pendingOrder = (await devPost(`/apps/${secondId}/checkout`, { product_code: "second_basic", customer_name: "Lou Later", customer_email: "lou@example.test" })).order.id
    await devPost("/share", { app_id: secondId, email: "ava@corvane.test", role: "editor" })
  })
  after(async () => {
    await stack?.stop()
  })

  it("finds a customer of one app by e-mail and opens the key their order issued in that app's Keys tab", async () => {
    const page = await signedIn(demo.email)
    await openSection(page, "Customers")
    const search = page.getByRole("searchbox", { name: "Search", exact: true })
    await search.fill("kim@example")
    await page.getByText(/^1 of \d+ customers matches$/).waitFor()
    const row = bodyRows(page, "Customers")
    assert.equal(await row.count(), 1)
    await row.getByText(issuedKey).waitFor()
    await row.getByText("Nebula Launcher").waitFor()
    // The key itself finds the same person.
    await search.fill(issuedKey.toLowerCase())
    await page.getByText(/^1 of \d+ customers matches$/).waitFor()

    await page.getByRole("button", { name: "Key of kim@example.test in Nebula Launcher" }).click()
    await page.getByRole("heading", { name: "Nebula Launcher", level: 2 }).waitFor()
    assert.equal(await page.getByRole("tab", { name: "Keys", exact: true }).getAttribute("aria-selected"), "true")
    assert.equal(await page.getByRole("searchbox", { name: "Search keys" }).inputValue(), issuedKey)
    const keys = bodyRows(page, "Recent keys")
    await keys.first().getByText(issuedKey).waitFor()
    assert.equal(await keys.count(), 1)
    assert.deepEqual(page.errors, [])
  })

  it("finds the orders of one status across two apps and opens one in its app's Store tab", async () => {
    const page = await signedIn(demo.email)
    await openSection(page, "Orders")
    await page.getByText(/^\d+ orders$/).waitFor()
    await page.getByRole("combobox", { name: "Status" }).selectOption("pending")
    const rows = bodyRows(page, "Orders")
    await rows.filter({ hasText: pendingOrder }).getByText(SECOND).waitFor()
    await rows.filter({ hasText: "ord_1002" }).getByText("Nebula Launcher").waitFor()
    assert.equal(await rows.count(), 2)
    assert.equal(await rows.getByText("Paid", { exact: true }).count(), 0)

    await page.getByRole("button", { name: `Open order ${pendingOrder} in ${SECOND}` }).click()
    await page.getByRole("heading", { name: SECOND, level: 2 }).waitFor()
    assert.equal(await page.getByRole("tab", { name: "Store", exact: true }).getAttribute("aria-selected"), "true")
    await page.getByRole("region", { name: "Orders", exact: true }).getByText(pendingOrder).waitFor()
    assert.deepEqual(page.errors, [])
  })

  it("shows a teammate with their role in each of two apps", async () => {
    const page = await signedIn(demo.email)
    await openSection(page, "Team")
    await page.getByRole("searchbox", { name: "Filter team" }).fill("ava@corvane.test")
    await page.getByText(/^2 of \d+ members match$/).waitFor()
    const rows = bodyRows(page, "Organization Team")
    await rows.filter({ hasText: "Nebula Launcher" }).getByText("Admin", { exact: true }).waitFor()
    await rows.filter({ hasText: SECOND }).getByText("Editor", { exact: true }).waitFor()
    assert.equal(await rows.count(), 2)
    assert.deepEqual(page.errors, [])
  })

  it("shows a viewer of one app its tickets' customers and its team, and says once that its orders are not theirs to read", async () => {
    const page = await signedIn("vic")
    const unreadable = "Orders of 1 app (Nebula Launcher) are not shown: your role there cannot read them."

    await openSection(page, "Customers")
    await page.getByText(unreadable).waitFor()
    const customers = bodyRows(page, "Customers")
    await customers.filter({ hasText: "jo@stream.example" }).waitFor()
    // Known from orders alone: not shown. Nor any key an order issued.
    assert.equal(await customers.filter({ hasText: "kim@example.test" }).count(), 0)
    assert.equal(await customers.filter({ hasText: "quietfox@example.test" }).count(), 0)
    assert.equal(await page.getByText(issuedKey).count(), 0)
    assert.equal(await page.getByRole("button", { name: /^Orders of / }).count(), 0)
    await page.getByRole("button", { name: "Tickets of jo@stream.example in Nebula Launcher" }).waitFor()
    assert.equal(await page.getByText(unreadable).count(), 1)

    await openSection(page, "Orders")
    await page.getByText(unreadable).waitFor()
    await page.getByText("No orders yet").waitFor()

    await openSection(page, "Team")
    const team = bodyRows(page, "Organization Team")
    await team.filter({ hasText: "vic@corvane.test" }).getByText("Viewer", { exact: true }).waitFor()
    assert.equal(await team.filter({ hasText: SECOND }).count(), 0)
    assert.deepEqual(page.errors, [])
  })
})
