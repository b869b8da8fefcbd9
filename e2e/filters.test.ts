// The filter fields above the app workspace's long tables, against the real dev service in Chromium:
// the Store tab's orders narrowed to one buyer and to the key a paid order issued, and the Access
// tab's members narrowed to one teammate.
import assert from "node:assert/strict"
import { after, before, describe, it } from "node:test"
import type { Page } from "playwright-core"
import { demo, signInThroughPage, startStack, type Stack } from "./harness"

let stack: Stack

async function openTab(page: Page, tab: string, heading: string): Promise<void> {
  await page.getByRole("navigation", { name: "Sections" }).getByRole("button", { name: /Apps/ }).click()
  await page.getByRole("button", { name: /Nebula Launcher/ }).first().click()
  await page.getByRole("heading", { name: "Nebula Launcher", level: 2 }).waitFor()
  await page.getByRole("tab", { name: tab, exact: true }).click()
  await page.getByRole("heading", { name: heading, exact: true }).waitFor()
}

// The texts of the table's drawn rows, below its heading row.
async function rowTexts(page: Page, table: string): Promise<string[]> {
  const rows = await page.getByRole("table", { name: table, exact: true }).getByRole("row").allTextContents()
  return rows.slice(1)
}

// The line that the filter field is described by.
async function countLine(page: Page, label: string): Promise<string> {
  const id = await page.getByRole("searchbox", { name: label, exact: true }).getAttribute("aria-describedby")
  return (await page.locator(`[id="${id}"]`).textContent()) ?? ""
}

describe("table filters", () => {
  before(async () => {
    stack = await startStack()
  })
  after(async () => {
    await stack?.stop()
  })

  it("narrows the orders to one buyer's e-mail and to an issued key, and the members to one teammate", async () => {
    const page = await stack.newPage()
    await page.goto(stack.pageUrl)
    await signInThroughPage(page, demo.email, demo.password)
    await openTab(page, "Store", "Orders")

    const orders = page.getByRole("searchbox", { name: "Filter orders", exact: true })
    assert.equal(await countLine(page, "Filter orders"), "5 orders")
    await orders.fill("cardtester@example.test")
    await page.getByText("2 of 5 orders match").waitFor()
    const shown = await rowTexts(page, "Orders")
    // In the service's order (newest first); the order id runs into its date in the row's text.
    assert.deepEqual(shown.map((text) => /ord_\d{4}/.exec(text)?.[0]).sort(), ["ord_1003", "ord_1004"])
    assert.ok(shown.every((text) => text.includes("cardtester@example.test")))

    // A paid order issues a key: the reloaded record carries it, and the filter, kept through the
    // reload, finds the order by it.
    await orders.fill("quietfox")
    await page.getByText("1 of 5 orders matches").waitFor()
    await page.getByRole("table", { name: "Orders", exact: true }).getByRole("button", { name: "Mark paid" }).click()
    const notice = page.getByRole("status").filter({ hasText: /Key \S+ issued to quietfox@example\.test\./ })
    await notice.waitFor()
    const key = /Key (\S+) issued/.exec((await notice.textContent()) ?? "")![1]
    assert.equal(await orders.inputValue(), "quietfox")
    await orders.fill(key.toLowerCase())
    await page.getByText("1 of 5 orders matches").waitFor()
    const [paid] = await rowTexts(page, "Orders")
    assert.match(paid, /ord_1002/)
    assert.ok(paid.includes(key), "the key shows under the buyer")

    await openTab(page, "Access", "Members")
    const members = page.getByRole("searchbox", { name: "Filter members", exact: true })
    assert.equal(await countLine(page, "Filter members"), "3 members")
    await members.fill("ava@corvane")
    await page.getByText("1 of 3 members matches").waitFor()
    const [ava, ...others] = await rowTexts(page, "Members")
    assert.match(ava, /Ava Admin/)
    assert.deepEqual(others, [])
    await members.fill("nobody here")
    await page.getByRole("table", { name: "Members", exact: true }).getByText("No members match the filter.").waitFor()
    assert.deepEqual(page.errors, [])
  })
})
