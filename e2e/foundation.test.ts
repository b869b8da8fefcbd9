// The page foundation in a real browser against the dev service: registration, verification,
// sign-in, restoring a session, the service being down, notice timers and sign-out.
import assert from "node:assert/strict"
import { after, before, describe, it } from "node:test"
import type { Page } from "playwright-core"
import { api, demo, openSection, setFaults, signInThroughPage, startStack, uniqueEmail, type Stack } from "./harness.ts"

let stack: Stack
before(async () => {
  stack = await startStack()
})
after(async () => {
  await stack?.stop()
})

async function vaultOf(page: Page): Promise<Record<string, unknown> | null> {
  return page.evaluate(() => JSON.parse(localStorage.getItem("corvane.desktop.vault") ?? "null"))
}

// What the vault holds after a sign-out: nothing but the device id.
function signedOutVault(deviceId: unknown) {
  return { token: "", device_id: deviceId, entitlement_jwt: "", public_key_pem: "", account_snapshot: null }
}

const bannerText = (page: Page) => page.locator(".banner .banner-text")

describe("signing up and in", () => {
  it("registers, verifies with the mailed code and shows the shell", async () => {
    const page = await stack.newPage()
    await page.goto(stack.pageUrl)
    const email = uniqueEmail("reg")
    const username = `reg${Date.now().toString(36)}`

    await page.getByRole("button", { name: "Register", exact: true }).click()
    await page.getByLabel("Email").fill(email)
    await page.getByLabel("Username").fill(username)
    await page.getByLabel("Password").fill("long-enough-pw")
    await page.getByRole("button", { name: "Create account" }).click()

    // Registration never signs in: it moves to "Verify" with the address filled in.
    await bannerText(page).filter({ hasText: "Check your email for the verification code." }).waitFor()
    assert.equal(await page.getByLabel("Email").inputValue(), email)
    assert.equal(await page.getByLabel("6-digit code").inputValue(), "")
    assert.equal(await page.getByRole("button", { name: "Verify", exact: true }).getAttribute("aria-pressed"), "true")

    await page.getByLabel("6-digit code").fill(await stack.latestCode(email))
    await page.getByRole("button", { name: "Verify email" }).click()
    await page.getByRole("button", { name: "Sign out" }).waitFor()
    assert.equal(await page.locator(".sidebar-brand h2").textContent(), username)
    assert.equal(await page.locator(".sidebar-brand .pill").textContent(), "Verified")
    assert.equal(await page.locator(".content-header h1").textContent(), "Overview")

    const vault = await vaultOf(page)
    assert.match(String(vault?.token), /.+/)
    assert.match(String(vault?.device_id), /^dev_[0-9a-f]{32}$/)
    assert.match(String(vault?.entitlement_jwt), /^[\w-]+\.[\w-]+\.[\w-]+$/)
    assert.equal((vault?.account_snapshot as { email?: string }).email, email)
    assert.deepEqual(page.errors, [])
  })

  it("sends an unverified account to the verify form", async () => {
    const email = uniqueEmail("unverified")
    const username = `unv${Date.now().toString(36)}`
    await api("/auth/register", { body: { email, username, password: "long-enough-pw", agree_tos: true } })
    const page = await stack.newPage()
    await page.goto(stack.pageUrl)
    await page.getByLabel("Email or username").fill(username)
    await page.getByLabel("Password").fill("long-enough-pw")
    await page.getByRole("button", { name: "Sign in", exact: true }).click()

    await bannerText(page).filter({ hasText: "Confirm your email first." }).waitFor()
    assert.equal(await page.getByLabel("Email").inputValue(), email) // from the response, not the typed name
    assert.equal(await page.getByLabel("6-digit code").inputValue(), "")
    assert.equal((await vaultOf(page))?.token, "")
  })

  it("shows the service's refusal and keeps what was typed", async () => {
    const page = await stack.newPage()
    await page.goto(stack.pageUrl)
    await page.getByLabel("Email or username").fill(demo.username)
    await page.getByLabel("Password").fill("wrong password")
    await page.getByRole("button", { name: "Sign in", exact: true }).click()
    await bannerText(page).filter({ hasText: "Invalid email, username or password." }).waitFor()
    assert.equal(await page.locator(".banner").getAttribute("class"), "banner error")
    assert.equal(await page.getByLabel("Email or username").inputValue(), demo.username)
  })
})

describe("the shell", () => {
  it("keeps the settings tab across sections and leaves the title bar inert in a browser", async () => {
    const page = await stack.newPage()
    await page.goto(stack.pageUrl)
    await signInThroughPage(page, demo.email, demo.password)

    const nav = page.getByRole("navigation", { name: "Sections" }).getByRole("button")
    assert.deepEqual(
      (await nav.allInnerTexts()).map((t) => t.replace(/\s+/g, " ").trim()),
      [
        "📊 Overview Dashboard and metrics",
        "🗂️ Apps Manage applications",
        "👥 Customers User management",
        "🛒 Orders Payments and transactions",
        "👥 Team Organization members",
        "👤 Account Profile settings",
        "⚙️ Settings Integrations and config",
      ],
    )
    await openSection(page, "Settings")
    assert.equal(await page.getByRole("button", { name: "Integrations", exact: true }).getAttribute("aria-pressed"), "true")
    await page.getByRole("button", { name: "Updater", exact: true }).click()
    await openSection(page, "Apps")
    await openSection(page, "Settings")
    assert.equal(await page.getByRole("button", { name: "Updater", exact: true }).getAttribute("aria-pressed"), "true")

    for (const label of ["Minimize", "Maximize window", "Close window"]) {
      await page.getByRole("button", { name: label, exact: true }).click()
    }
    assert.equal(await page.getByRole("button", { name: "Maximize window" }).textContent(), "□")
    assert.equal(await page.locator(".banner.error").count(), 0)
    assert.deepEqual(page.errors, [])
  })

  it("signs out leaving only the device id", async () => {
    const page = await stack.newPage()
    await page.goto(stack.pageUrl)
    await signInThroughPage(page, demo.username, demo.password)
    const deviceId = (await vaultOf(page))?.device_id
    await page.getByRole("button", { name: "Sign out" }).click()
    await page.getByRole("button", { name: "Sign in", exact: true }).waitFor()
    assert.deepEqual(await vaultOf(page), signedOutVault(deviceId))
    assert.equal(await page.evaluate(() => localStorage.getItem("corvane.desktop.token")), null)
  })
})

describe("restoring a session", () => {
  it("shows the stored account at once when the signed snapshot matches", async () => {
    const page = await stack.newPage()
    await page.goto(stack.pageUrl)
    await signInThroughPage(page, demo.email, demo.password)
    await setFaults({ slow_ms: 1500 })
    try {
      const meAnswered = page.waitForResponse((r) => r.url().endsWith("/me"))
      await page.reload()
      // The shell is up before "/me" answers, so the loading card never shows.
      await page.getByRole("button", { name: "Sign out" }).waitFor({ timeout: 1200 })
      assert.equal(await page.getByText("Loading your desktop session…").count(), 0)
      await meAnswered
      await page.getByRole("button", { name: "Sign out" }).waitFor()
    } finally {
      await setFaults({ slow_ms: 0 })
    }
  })

  it("waits on the loading card when the snapshot is not for the signed account", async () => {
    // A stored session whose snapshot names someone else, in place before the page starts.
    const login = await api("/auth/login", { body: { identifier: demo.email, password: demo.password } })
    const stored = {
      token: login.token,
      device_id: login.session.device_id,
      entitlement_jwt: login.entitlement,
      public_key_pem: login.security.public_key_pem,
      account_snapshot: { ...login.account, id: "someone-else", display_name: "Someone else" },
    }
    const page = await stack.newPage()
    await page.addInitScript((record) => {
      if (!sessionStorage.getItem("seeded")) {
        localStorage.setItem("corvane.desktop.vault", JSON.stringify(record))
        sessionStorage.setItem("seeded", "1")
      }
    }, stored)
    await setFaults({ slow_ms: 800 })
    try {
      await page.goto(stack.pageUrl)
      await page.getByText("Loading your desktop session…").waitFor()
      await page.getByRole("button", { name: "Sign out" }).waitFor()
      assert.equal(await page.locator(".sidebar-brand h2").textContent(), login.account.display_name)
      const vault = await vaultOf(page)
      assert.equal((vault?.account_snapshot as { id?: string }).id, login.account.id) // "/me" refreshed it
    } finally {
      await setFaults({ slow_ms: 0 })
    }
  })

  it("signs out locally with the network error when the service is down at start", async () => {
    const page = await stack.newPage()
    await page.goto(stack.pageUrl)
    await signInThroughPage(page, demo.email, demo.password)
    const deviceId = (await vaultOf(page))?.device_id
    await stack.stopService()
    try {
      await page.reload()
      await page.getByRole("button", { name: "Sign in", exact: true }).waitFor()
      assert.equal(await page.locator(".banner").getAttribute("class"), "banner error")
      assert.equal(await bannerText(page).textContent(), "Failed to fetch") // Chromium's own text
      assert.deepEqual(await vaultOf(page), signedOutVault(deviceId))
    } finally {
      await stack.restartService()
    }
  })
})

describe("notice banner", () => {
  // Page timers fire only when the test moves the clock, so the boundaries can be exact.
  async function pausedClockPage(): Promise<Page> {
    const page = await stack.newPage()
    await page.clock.install({ time: new Date("2026-01-01T00:00:00Z") })
    await page.goto(stack.pageUrl)
    await page.clock.pauseAt(new Date("2026-01-01T00:01:00Z"))
    return page
  }

  it("clears ok notices after 3200 ms and restarts the timer for each new notice", async () => {
    const page = await pausedClockPage()
    await page.getByRole("button", { name: "Forgot", exact: true }).click()
    await page.getByLabel("Email").fill(demo.email)
    const send = page.getByRole("button", { name: "Send reset email" })
    const banner = page.locator(".banner.ok")

    await send.click()
    await banner.waitFor()
    await page.clock.runFor(3000)
    assert.equal(await banner.count(), 1)
    await send.click() // the same text again at 3000 ms: a fresh 3200 ms
    await page.getByRole("button", { name: "Send reset email" }).waitFor() // the request has ended
    await page.clock.runFor(3199)
    assert.equal(await banner.count(), 1)
    await page.clock.runFor(1)
    assert.equal(await banner.count(), 0)
  })

  it("keeps error notices for 5200 ms and lets the user dismiss one", async () => {
    const page = await pausedClockPage()
    await page.getByLabel("Email or username").fill("nobody")
    await page.getByLabel("Password").fill("wrong password")
    const signIn = page.getByRole("button", { name: "Sign in", exact: true })
    const banner = page.locator(".banner.error")

    await signIn.click()
    await banner.waitFor()
    await page.clock.runFor(5199)
    assert.equal(await banner.count(), 1)
    await page.clock.runFor(1)
    assert.equal(await banner.count(), 0)

    await signIn.click()
    await banner.waitFor()
    await page.getByRole("button", { name: "Dismiss notification" }).click()
    assert.equal(await banner.count(), 0)
  })
})
