// The Overview and Account sections in Chromium against the dev service: the two-sided e-mail
// change (both confirmation orders, cancel, a wrong code, resend locking) and the overview counts.
import assert from "node:assert/strict"
import { after, before, describe, it } from "node:test"
import type { Locator, Page } from "playwright-core"
import { api, createVerifiedAccount, signInThroughPage, startStack, uniqueEmail, type Stack } from "./harness.ts"

const PASSWORD = "correct horse battery"

let stack: Stack

before(async () => {
  stack = await startStack()
})

after(async () => {
  await stack?.stop()
})

async function signedInPage(email: string): Promise<Page & { errors: string[] }> {
  const page = await stack.newPage()
  await page.goto(stack.pageUrl)
  await signInThroughPage(page, email, PASSWORD)
  return page
}

function section(page: Page, label: string): Locator {
  return page.getByRole("navigation", { name: "Sections" }).getByRole("button", { name: new RegExp(`^${label}\\b`) })
}

function exact(text: string): RegExp {
  return new RegExp(`^${text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}$`)
}

// Waits until the notice banner shows exactly this text in this tone.
async function notice(page: Page, tone: "ok" | "error", text: string): Promise<void> {
  await page.locator(`.banner.${tone} .banner-text`).filter({ hasText: exact(text) }).waitFor()
}

function codeForm(page: Page, side: "current" | "new"): Locator {
  return page.getByRole("form", { name: `Code from your ${side} email` })
}

async function startChange(page: Page, to: string): Promise<void> {
  await section(page, "Account").click()
  await page.getByLabel("New email address").fill(to)
  await page.getByRole("button", { name: "Send verification codes" }).click()
  await notice(page, "ok", "Verification codes sent.")
  await codeForm(page, "current").waitFor()
}

async function confirmSide(page: Page, side: "current" | "new", code: string): Promise<void> {
  const form = codeForm(page, side)
  await form.getByLabel("6-digit code").fill(code)
  await form.getByRole("button", { name: side === "current" ? "Confirm current email" : "Confirm new email" }).click()
}

function valueOf(page: Page, label: string): Locator {
  return page.locator(".value-block").filter({ has: page.getByText(label, { exact: true }) })
}

describe("e-mail change", () => {
  it("completes when the new address is confirmed first, then the current one", async () => {
    const oldEmail = uniqueEmail("mover")
    const newEmail = uniqueEmail("moved")
    await createVerifiedAccount(oldEmail, `mover${Date.now()}`, PASSWORD)
    const page = await signedInPage(oldEmail)
    await startChange(page, newEmail)

    assert.equal(await page.getByText("Waiting for code").count(), 2)
    await codeForm(page, "new").getByText(`Use the code sent to ${newEmail}.`).waitFor()

    await confirmSide(page, "new", await stack.latestCode(newEmail))
    await notice(page, "ok", "New email confirmed.")
    const newSide = valueOf(page, "New email")
    await newSide.getByText("Confirmed", { exact: true }).waitFor()
    assert.equal(await codeForm(page, "new").getByLabel("6-digit code").isDisabled(), true)
    assert.equal(await codeForm(page, "new").getByRole("button", { name: "Resend new code" }).isDisabled(), true)
    assert.equal(await codeForm(page, "current").getByLabel("6-digit code").isEnabled(), true)

    await confirmSide(page, "current", await stack.latestCode(oldEmail))
    await notice(page, "ok", `Email changed to ${newEmail}.`)
    // The service cleared the pending change: the details show the new address and the form is back.
    await valueOf(page, "Email").getByText(newEmail, { exact: true }).waitFor()
    assert.equal(await page.getByLabel("New email address").inputValue(), "")
    assert.equal(await page.getByRole("button", { name: "Cancel change" }).count(), 0)
    assert.deepEqual(page.errors, [])
  })

  it("cancels a pending change and shows an empty form again", async () => {
    const email = uniqueEmail("canceller")
    await createVerifiedAccount(email, `cancel${Date.now()}`, PASSWORD)
    const page = await signedInPage(email)
    await startChange(page, uniqueEmail("elsewhere"))

    await page.getByRole("button", { name: "Cancel change" }).click()
    await notice(page, "ok", "Pending email change cancelled.")
    assert.equal(await page.getByLabel("New email address").inputValue(), "")
    assert.equal(await page.getByRole("button", { name: "Cancel change" }).count(), 0)
    const account = await api("/account", { token: await sessionToken(page) })
    assert.equal(Boolean(account.account.email_change?.pending || account.account.pending_email), false)
  })

  it("shows the service's message for a wrong code and keeps what was typed", async () => {
    const email = uniqueEmail("typo")
    await createVerifiedAccount(email, `typo${Date.now()}`, PASSWORD)
    const page = await signedInPage(email)
    await startChange(page, uniqueEmail("typo-new"))

    await confirmSide(page, "current", "000000")
    await notice(page, "error", "That code is not correct.")
    assert.equal(await codeForm(page, "current").getByLabel("6-digit code").inputValue(), "000000")
    await valueOf(page, "Current email").getByText("Waiting for code").waitFor()
  })

  it("locks every resend button while Resend both codes runs", async () => {
    const email = uniqueEmail("resender")
    await createVerifiedAccount(email, `resend${Date.now()}`, PASSWORD)
    const page = await signedInPage(email)
    await startChange(page, uniqueEmail("resend-new"))

    // Hold the resend request until the buttons have been looked at.
    let release!: () => void
    const held = new Promise<void>((ok) => (release = ok))
    await page.route("**/account/email-change/resend", async (route) => {
      await held
      await route.continue()
    })

    await page.getByRole("button", { name: "Resend both codes" }).click()
    const sending = page.getByRole("button", { name: "Sending…" })
    await sending.waitFor()
    assert.equal(await sending.isDisabled(), true)
    for (const name of ["Resend current code", "Resend new code"]) {
      assert.equal(await page.getByRole("button", { name }).isDisabled(), true, name)
    }
    release()
    await notice(page, "ok", "Verification codes sent.")
    for (const name of ["Resend both codes", "Resend current code", "Resend new code"]) {
      assert.equal(await page.getByRole("button", { name }).isEnabled(), true, name)
    }
  })
})

// The page's bearer token, as the browser preview keeps it in page-local storage.
async function sessionToken(page: Page): Promise<string> {
  return page.evaluate(() => localStorage.getItem("corvane.desktop.token") ?? "")
}

describe("overview", () => {
  it("shows the service's counts and reloads only the overview on refresh", async () => {
    const email = uniqueEmail("owner")
    const session = await createVerifiedAccount(email, `owner${Date.now()}`, PASSWORD)
    const created = await api("/apps", { token: session.token, body: { name: "Nimbus", use_case: "game" } })
    await api(`/apps/${created.app.id}/keys/generate`, {
      token: session.token,
      body: { qty: 3, max_activations: 1, note: "e2e", prefix: "NIM" },
    })

    const page = await signedInPage(email)
    await page.getByText("1 apps", { exact: true }).waitFor()
    await page.getByText("3 keys", { exact: true }).waitFor()
    const activeKeys = page.locator(".metric-card").filter({ hasText: "Active keys" })
    assert.equal(await activeKeys.locator(".metric-value").textContent(), "3")
    await page.locator(".checklist-row").filter({ hasText: "Generate your first key" }).getByText("Done").waitFor()
    await page.locator(".checklist-row").filter({ hasText: "Add your first product" }).getByText("Open").waitFor()
    await page.locator(".overview-recent").filter({ hasText: "Recent logs" }).getByText("Nimbus").first().waitFor()
    await page.getByText("No users yet").waitFor()

    // More keys arrive behind the page's back; a refresh brings them in with one request.
    await api(`/apps/${created.app.id}/keys/generate`, {
      token: session.token,
      body: { qty: 2, max_activations: 1, note: "more", prefix: "NIM" },
    })
    const requests: string[] = []
    page.on("request", (request) => {
      const url = new URL(request.url())
      if (url.pathname.startsWith("/api/")) requests.push(`${request.method()} ${url.pathname}`)
    })
    await page.getByRole("button", { name: "Refresh current view" }).click()
    await page.getByText("5 keys", { exact: true }).waitFor()
    // Moving on to Account marks the end: anything the refresh set off would show up before it.
    await Promise.all([
      page.waitForResponse((response) => response.url().endsWith("/api/dashboard/v1/account")),
      section(page, "Account").click(),
    ])
    assert.deepEqual(requests, ["GET /api/dashboard/v1/overview", "GET /api/dashboard/v1/account"])
  })
})

describe("customers, orders and team sections", () => {
  it("narrow what they loaded without asking the service, and forget their fields once left", async () => {
    const email = uniqueEmail("browser")
    await createVerifiedAccount(email, `browser${Date.now()}`, PASSWORD)
    const page = await signedInPage(email)
    await page.getByText("0 apps", { exact: true }).waitFor()
    const requests: string[] = []
    page.on("request", (request) => {
      if (new URL(request.url()).pathname.startsWith("/api/")) requests.push(`${request.method()} ${new URL(request.url()).pathname}`)
    })

    await section(page, "Customers").click()
    await page.getByText("No customers yet").waitFor()
    const loaded = requests.length
    await page.getByLabel("Search", { exact: true }).fill("someone@example.test")
    await page.getByText("No customers yet").waitFor()
    assert.equal(requests.length, loaded, "typing sends nothing")
    await section(page, "Orders").click()
    await page.getByText("No orders yet").waitFor()
    const ordersLoaded = requests.length
    await page.getByLabel("Status").selectOption("failed")
    await page.getByText("No orders yet").waitFor()
    assert.equal(requests.length, ordersLoaded, "choosing a status sends nothing")
    await section(page, "Team").click()
    await page.getByText("Team management coming soon.").waitFor()
    await page.getByRole("button", { name: "Refresh current view" }).click()

    await section(page, "Customers").click()
    assert.equal(await page.getByLabel("Search", { exact: true }).inputValue(), "")
    assert.equal(await page.getByLabel("Filter by App").inputValue(), "all")
    await section(page, "Orders").click()
    assert.equal(await page.getByLabel("Status").inputValue(), "all")
    // The only requests are the sections' own loads of the apps list (this account has no app).
    assert.deepEqual([...new Set(requests)], ["GET /api/dashboard/v1/apps"])
  })
})
