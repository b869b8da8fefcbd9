// Finding anything from the keyboard, in real Chromium against the dev service: the command palette
// reaches a key of the app shown last by part of its text, Ctrl+R refreshes the view and Ctrl+digit
// opens a section, and none of them fires while the user types in a field.
import assert from "node:assert/strict"
import { after, before, describe, it } from "node:test"
import { demo, openSection, signInThroughPage, startStack, type Stack } from "./harness"

let stack: Stack

describe("command palette and shortcuts", () => {
  before(async () => {
    stack = await startStack()
  })
  after(async () => {
    await stack?.stop()
  })

  it("reaches a key of the selected app by typing part of it, from the keyboard alone", async () => {
    const page = await stack.newPage()
    await page.goto(stack.pageUrl)
    await signInThroughPage(page, demo.email, demo.password)
    await openSection(page, "Apps")
    await page.getByRole("heading", { name: "Nebula Launcher" }).first().waitFor()
    // The palette offers the keys the Apps section has loaded: wait for them, not only for the app.
    await page.getByRole("tab", { name: "Keys" }).click()
    await page.getByText("NEB-7K2Q-9XCD-M4TR-P8LB", { exact: true }).first().waitFor()
    await openSection(page, "Team")

    await page.keyboard.press("Control+k")
    const dialog = page.getByRole("dialog", { name: "Go to" })
    await dialog.waitFor()
    const field = dialog.getByRole("combobox", { name: "Section, app, tab or key" })
    assert.equal(await field.evaluate((input) => input === document.activeElement), true)
    await page.keyboard.type("7k2q")
    await dialog.getByRole("option", { name: /NEB-7K2Q-9XCD-M4TR-P8LB/ }).waitFor()
    await page.keyboard.press("Enter")
    await dialog.waitFor({ state: "detached" })

    // The section, then the app's Keys tab with the key searched, each once it has drawn.
    await page.locator(".content-header h1", { hasText: /^Apps$/ }).waitFor()
    await page.locator("[role=tab][aria-selected=true]", { hasText: /^Keys$/ }).waitFor()
    await page.getByText("1 of 3 keys matches", { exact: true }).waitFor()
    assert.equal(await page.getByRole("searchbox", { name: "Search keys" }).inputValue(), "NEB-7K2Q-9XCD-M4TR-P8LB")
    const rows = page.getByRole("table", { name: "Recent keys" }).locator("tbody tr[aria-rowindex]")
    assert.equal(await rows.count(), 1)
    assert.match((await rows.first().textContent()) ?? "", /NEB-7K2Q-9XCD-M4TR-P8LB/)

    // Escape closes it and the focus goes back where it was.
    await page.getByRole("button", { name: "Go to…" }).focus()
    await page.keyboard.press("Control+k")
    await dialog.waitFor()
    await page.keyboard.press("Escape")
    await dialog.waitFor({ state: "detached" })
    await page.waitForFunction(() => document.activeElement?.textContent?.startsWith("Go to…"))
    assert.deepEqual(page.errors, [])
  })

  it("refreshes with Ctrl+R and opens sections with Ctrl+digit, but not while typing", async () => {
    const page = await stack.newPage()
    await page.goto(stack.pageUrl)
    await signInThroughPage(page, demo.email, demo.password)
    await openSection(page, "Apps")
    await page.getByRole("tab", { name: "Keys", exact: true }).click()
    const search = page.getByRole("searchbox", { name: "Search keys" })

    // In a field the keys stay the field's: no section change, no reload of the page.
    await search.fill("NEB")
    await search.press("Control+3")
    await search.press("Control+r")
    assert.equal(await page.locator(".content-header h1").textContent(), "Apps")
    assert.equal(await search.inputValue(), "NEB")

    let listed = 0
    page.on("request", (request) => {
      if (new URL(request.url()).pathname.endsWith("/api/dashboard/v1/apps")) listed++
    })
    await page.locator("body").click({ position: { x: 5, y: 200 } })
    await page.keyboard.press("Control+r")
    await page.waitForTimeout(500)
    assert.equal(listed, 1, "Ctrl+R reloads the apps list once")
    // The page itself was not reloaded: the session and the section are as they were.
    assert.equal(await page.locator(".content-header h1").textContent(), "Apps")

    const heading = (text: string) => page.locator(".content-header h1", { hasText: new RegExp(`^${text}$`) }).waitFor()
    await page.keyboard.press("Control+3")
    await heading("Customers")
    await page.keyboard.press("Control+1")
    await heading("Overview")
    assert.deepEqual(page.errors, [])
  })
})
