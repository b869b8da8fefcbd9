// The Settings › Updater panel in the browser preview (no desktop host): its chips, settings kept
// in page-local storage across reloads, and the check that answers without any request.
import assert from "node:assert/strict"
import { after, before, describe, it } from "node:test"
import type { Locator, Page } from "playwright-core"
import { createVerifiedAccount, signInThroughPage, startStack, uniqueEmail, type Stack } from "./harness.ts"

const PASSWORD = "correct horse battery"
const STORAGE_KEY = "corvane.desktop.updater.settings"

let stack: Stack
let email: string

before(async () => {
  stack = await startStack()
  email = uniqueEmail("updater")
  await createVerifiedAccount(email, `updater${Date.now()}`, PASSWORD)
})

after(async () => {
  await stack?.stop()
})

async function openUpdater(page: Page): Promise<Locator> {
  await page.getByRole("navigation", { name: "Sections" }).getByRole("button", { name: /^Settings\b/ }).click()
  await page.getByRole("group", { name: "Settings" }).getByRole("button", { name: "Updater" }).click()
  const panel = page.locator(".updater-card")
  await panel.getByRole("heading", { name: "Desktop auto update" }).waitFor()
  return panel
}

async function signedInPage(): Promise<Page & { errors: string[] }> {
  const page = await stack.newPage()
  await page.goto(stack.pageUrl)
  await signInThroughPage(page, email, PASSWORD)
  return page
}

function chips(panel: Locator): Promise<string[]> {
  return panel.locator(".section-header").locator(".badge-chip, .pill").allTextContents()
}

describe("updater panel in the browser preview", () => {
  it("starts unconfigured and keeps saved settings across a reload", async () => {
    const page = await signedInPage()
    let panel = await openUpdater(page)
    await panel.getByText("Version browser-preview").waitFor()
    assert.deepEqual(await chips(panel), ["Version browser-preview", "Needs feed + public key", "Browser preview"])
    assert.equal(await panel.getByRole("button", { name: "Check now" }).isDisabled(), true)
    assert.equal(await panel.getByRole("button", { name: "Install latest" }).isDisabled(), true)
    await panel.locator("code").filter({ hasText: "corvane.config.json" }).waitFor()

    const feed = "https://downloads.example.com/corvane/latest.json"
    await panel.getByLabel("Update feed URL").fill(feed)
    await panel.getByLabel("Updater public key").fill("RWQf6LRCGA9i5")
    await panel.getByLabel("Install automatically after a valid update is found").check()
    await panel.getByRole("button", { name: "Save settings" }).click()
    await page.locator(".banner.ok").filter({ hasText: "Settings saved." }).waitFor()
    assert.deepEqual(JSON.parse((await page.evaluate((key) => localStorage.getItem(key), STORAGE_KEY)) ?? "null"), {
      feed_url: feed,
      pubkey: "RWQf6LRCGA9i5",
      auto_check_on_launch: true,
      auto_install_on_launch: true,
    })

    await page.reload()
    await page.getByRole("button", { name: "Sign out" }).waitFor()
    panel = await openUpdater(page)
    await panel.getByText("Configured", { exact: true }).waitFor()
    assert.equal(await panel.getByLabel("Update feed URL").inputValue(), feed)
    assert.equal(await panel.getByLabel("Updater public key").inputValue(), "RWQf6LRCGA9i5")
    assert.equal(await panel.getByLabel("Install automatically after a valid update is found").isChecked(), true)
    assert.equal(await panel.getByLabel("Check for updates when the desktop app starts").isChecked(), true)

    await panel.getByRole("button", { name: "Reset to defaults" }).click()
    await page.locator(".banner.ok").filter({ hasText: "Settings reset." }).waitFor()
    assert.equal(await panel.getByLabel("Update feed URL").inputValue(), "")
    assert.equal(await page.evaluate((key) => localStorage.getItem(key), STORAGE_KEY), null)
    assert.deepEqual(page.errors, [])
  })

  it("loads unreadable stored settings as the defaults without a notice", async () => {
    const page = await signedInPage()
    await page.evaluate((key) => localStorage.setItem(key, "{broken"), STORAGE_KEY)
    const panel = await openUpdater(page)
    await panel.getByText("Version browser-preview").waitFor()
    assert.equal(await panel.getByLabel("Update feed URL").inputValue(), "")
    // The sign-in may still show its own ok notice; what matters is that nothing failed.
    assert.equal(await page.locator(".banner.error").count(), 0)
  })

  it("enables Check now only for non-blank fields and answers the check locally", async () => {
    const page = await signedInPage()
    const panel = await openUpdater(page)
    const check = panel.getByRole("button", { name: "Check now" })

    await panel.getByLabel("Update feed URL").fill("https://downloads.example.com/latest.json")
    await panel.getByLabel("Updater public key").fill("   \n ")
    assert.equal(await check.isDisabled(), true)
    await panel.getByLabel("Updater public key").fill("RWQf6LRCGA9i5")
    await panel.getByLabel("Update feed URL").fill("  ")
    assert.equal(await check.isDisabled(), true)
    await panel.getByLabel("Update feed URL").fill("https://downloads.example.com/latest.json")
    assert.equal(await check.isEnabled(), true)

    const apiCalls: string[] = []
    page.on("request", (request) => {
      if (new URL(request.url()).origin === stack.serviceOrigin) apiCalls.push(request.url())
    })
    await check.click()
    await page
      .locator(".banner.ok")
      .filter({ hasText: "Desktop updater checks only work inside the packaged desktop app." })
      .waitFor()
    const card = panel.locator(".updater-result-card")
    await card.getByRole("heading", { name: "No newer update found" }).waitFor()
    await card.getByText("Current version browser-preview · Browser preview").waitFor()
    assert.deepEqual(apiCalls, [])

    await panel.getByRole("button", { name: "Install latest" }).click()
    await page
      .locator(".banner.error")
      .filter({ hasText: "Desktop updater install only works inside the packaged desktop app." })
      .waitFor()
  })
})
