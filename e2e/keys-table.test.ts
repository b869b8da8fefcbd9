// The Keys tab with a thousand keys in real Chromium against the dev service: only the rows near
// the window are in the document, scrolling and the keyboard bring the others in, the search finds
// any key, and a key action's reload keeps the scroll position and the search.
import assert from "node:assert/strict"
import { after, before, describe, it } from "node:test"
import type { Page } from "playwright-core"
import { api, createVerifiedAccount, openSection, signInThroughPage, startStack, uniqueEmail, type Stack } from "./harness"

const PASSWORD = "correct horse battery 9"
const BATCHES = 5 // of 200 keys, the most one generation makes

let stack: Stack
let email: string
let keyTexts: string[] // newest first, as the service lists them

async function keysTab(): Promise<Page & { errors: string[] }> {
  // Wide enough for the whole key table, so a click needs no scrolling.
  const page = await stack.newPage({ viewport: { width: 1600, height: 900 } })
  await page.goto(stack.pageUrl)
  await signInThroughPage(page, email, PASSWORD)
  await openSection(page, "Apps")
  await page.getByRole("tab", { name: "Keys", exact: true }).click()
  await page.getByText(`${keyTexts.length.toLocaleString("en")} keys`, { exact: true }).waitFor()
  return page
}

// The drawn row across the middle of the scrolling content (well below its sticky header), where it
// sits on screen and how far the content is scrolled, once the table has settled: rows drawn after a
// scroll are measured and the position corrected over the next frames, so the reading is taken only
// when it has stayed the same for several frames in a row.
async function middleRow(page: Page): Promise<{ key: string; y: number; scrollTop: number }> {
  // No named functions inside: the test runner's transform would refer to a helper the page lacks.
  return page.evaluate(async () => {
    const content = document.querySelector(".content")!
    let last = ""
    let same = 0
    for (;;) {
      await new Promise((resolve) => requestAnimationFrame(resolve))
      const box = content.getBoundingClientRect()
      const middle = (box.top + box.bottom) / 2
      const row = [...document.querySelectorAll<HTMLElement>("tbody tr[aria-rowindex]")].find((tr) => tr.getBoundingClientRect().bottom > middle)
      const now =
        row && row.getBoundingClientRect().top <= middle
          ? { key: row.querySelector("code")!.textContent!, y: row.getBoundingClientRect().top, scrollTop: content.scrollTop }
          : null
      const text = JSON.stringify(now)
      same = now && text === last ? same + 1 : 0
      last = text
      if (now && same >= 8) return now
    }
  })
}

describe("keys table with a thousand keys", () => {
  before(async () => {
    stack = await startStack()
    email = uniqueEmail("keys")
    const session = await createVerifiedAccount(email, email.split("@")[0].replace(/[^a-z0-9]/gi, "").slice(0, 24), PASSWORD)
    const { app } = await api("/apps", { token: session.token, body: { name: "Bulk", use_case: "website" } })
    for (let batch = 0; batch < BATCHES; batch++) {
      await api(`/apps/${app.id}/keys/generate`, {
        token: session.token,
        body: { qty: 200, duration_days: 30, max_activations: 1, note: `wave ${batch}`, prefix: "W" },
      })
    }
    keyTexts = (await api(`/apps/${app.id}/keys`, { token: session.token })).keys.map((key: { key: string }) => key.key)
  })
  after(async () => {
    await stack?.stop()
  })

  it("keeps only the rows near the window in the document, and scrolling brings the others in", async () => {
    const page = await keysTab()
    const table = page.getByRole("table", { name: "Recent keys" })
    assert.equal(await table.getAttribute("aria-rowcount"), "1001")
    assert.ok((await page.locator("tbody tr[aria-rowindex]").count()) < 40)

    await page.evaluate(() => document.querySelector(".content")!.scrollTo(0, 1e7))
    await page.getByText(keyTexts.at(-1)!, { exact: true }).waitFor()
    assert.equal(await page.getByRole("row").filter({ hasText: keyTexts.at(-1)! }).getAttribute("aria-rowindex"), "1001")
    assert.equal(await page.getByText(keyTexts[0], { exact: true }).count(), 0)
    assert.deepEqual(page.errors, [])
  })

  it("finds any key with the search, and keeps the search and the scroll position through a key action", async () => {
    const page = await keysTab()
    const search = page.getByRole("searchbox", { name: "Search keys" })
    await search.fill(keyTexts[999].slice(2, 12).toLowerCase())
    await page.getByText(keyTexts[999], { exact: true }).waitFor()
    await page.getByText("1 of 1,000 keys matches").waitFor()

    await search.fill("wave 2")
    await page.getByText("200 of 1,000 keys match").waitFor()
    await page.evaluate(() => document.querySelector(".content")!.scrollBy(0, 6000))
    const before = await middleRow(page)
    await page.getByRole("button", { name: `Pause ${before.key}`, exact: true }).click()
    await page.getByRole("row").filter({ hasText: before.key }).getByText("Paused", { exact: true }).waitFor()

    assert.equal(await search.inputValue(), "wave 2")
    assert.ok(await page.getByText("200 of 1,000 keys match").isVisible())
    const after = await middleRow(page)
    assert.ok(Math.abs(after.scrollTop - before.scrollTop) <= 2, `the content did not scroll (${before.scrollTop} → ${after.scrollTop})`)
    assert.equal(after.key, before.key)
    assert.ok(Math.abs(after.y - before.y) <= 2, `the row stayed in place (${before.y} → ${after.y})`)
    assert.deepEqual(page.errors, [])
  })

  it("walks from row to row with Tab beyond the rows first drawn", async () => {
    const page = await keysTab()
    await page.getByRole("button", { name: `Revoke ${keyTexts[0]}`, exact: true }).focus()
    const rowsPassed = 40
    for (let i = 0; i < rowsPassed * 4; i++) await page.keyboard.press("Tab") // Revoke, Pause, Reset HWID, Reset IP
    const focused = await page.evaluate(() => {
      const button = document.activeElement as HTMLElement
      return { name: button.getAttribute("aria-label"), row: button.closest("tr")?.getAttribute("aria-rowindex") }
    })
    assert.deepEqual(focused, { name: `Revoke ${keyTexts[rowsPassed]}`, row: String(rowsPassed + 2) })
  })
})
