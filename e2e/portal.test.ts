// The Portal tab against the real dev service: branding that survives a reload of the page, a
// customer's ticket answered and resolved, and what a viewer sees.
import assert from "node:assert/strict"
import { after, before, describe, it } from "node:test"
import type { Page } from "playwright-core"
import { api, createTestPerson, devPost, signInThroughPage, startStack, type Stack, type TestPerson } from "./harness"

const PASSWORD = "correct horse battery 9"

let stack: Stack

const person = (prefix: string) => createTestPerson(prefix, PASSWORD)

async function openPortal(page: Page, appName: string): Promise<void> {
  await page.getByRole("navigation", { name: "Sections" }).getByRole("button", { name: /Apps/ }).click()
  await page.getByRole("button", { name: new RegExp(appName) }).click()
  await page.getByRole("tab", { name: "Portal", exact: true }).click()
  await page.getByRole("heading", { name: "Branding and customer settings" }).waitFor()
}

async function notice(page: Page, text: string): Promise<void> {
  await page.getByRole("status").filter({ hasText: text }).waitFor()
}

function ticketRow(page: Page, subject: string) {
  return page.getByRole("row").filter({ hasText: subject })
}

describe("portal tab", () => {
  let owner: TestPerson
  let viewer: TestPerson
  let appId = ""
  let ticketId = ""

  before(async () => {
    stack = await startStack()
    ;[owner, viewer] = [await person("portal-owner"), await person("portal-viewer")]
    appId = (await api("/apps", { token: owner.token, body: { name: "Harbor", use_case: "launcher" } })).app.id
    await devPost("/share", { app_id: appId, email: viewer.email, role: "viewer" })
    const opened = await devPost(`/apps/${appId}/support/tickets`, {
      customer_name: "Pat Pixel", customer_email: "pat@example.test", subject: "Cannot activate", body: "My key says it is used up.", priority: "high",
    })
    ticketId = opened.ticket.id
  })
  after(async () => {
    await stack?.stop()
  })

  it("saves the brand and accent colour, and shows them after the page reloads", async () => {
    const page = await stack.newPage()
    await page.goto(stack.pageUrl)
    await signInThroughPage(page, owner.email, PASSWORD)
    await openPortal(page, "Harbor")
    assert.equal((await page.getByLabel("Accent color").inputValue()).toUpperCase(), "#2AAE9B", "an empty colour shows the default")
    await page.getByLabel("Brand name").fill("Harbor Games")
    await page.getByLabel("Accent color").fill("#ff8800")
    await page.getByRole("checkbox", { name: "Portal enabled" }).check()
    await page.getByRole("button", { name: "Save", exact: true }).click()
    await notice(page, "Customer portal settings saved.")
    await page.getByText("Portal live").waitFor()

    await page.reload()
    await page.getByRole("button", { name: "Sign out" }).waitFor()
    await openPortal(page, "Harbor")
    assert.equal(await page.getByLabel("Brand name").inputValue(), "Harbor Games")
    assert.equal(await page.getByLabel("Accent color").inputValue(), "#ff8800")
    const stored = (await api(`/apps/${appId}/workspace-ops`, { token: owner.token })).portal
    assert.deepEqual([stored.brand_name, stored.accent_color, stored.enabled], ["Harbor Games", "#ff8800", true])

    // A bad slug comes back with the service's own text and the form keeps what was typed.
    await page.getByLabel("Portal slug").fill("Not A Slug")
    await page.getByRole("button", { name: "Save", exact: true }).click()
    await page.getByRole("alert").filter({ hasText: "Portal slug must be 1 to 48 lower-case letters" }).waitFor()
    assert.equal(await page.getByLabel("Portal slug").inputValue(), "Not A Slug")
    assert.deepEqual(page.errors, [])
  })

  it("answers a customer's ticket and resolves it; the customer's answer reopens it", async () => {
    const page = await stack.newPage()
    await page.goto(stack.pageUrl)
    await signInThroughPage(page, owner.email, PASSWORD)
    await openPortal(page, "Harbor")
    const row = ticketRow(page, "Cannot activate")
    await row.getByText("My key says it is used up.").waitFor()
    await row.getByText("Pat Pixel · Updated", { exact: false }).waitFor()

    await row.getByRole("textbox", { name: "Reply" }).fill("  We reset your activations.  ")
    await row.getByRole("button", { name: "Send reply" }).click()
    await notice(page, "Reply sent.")
    await row.getByText("We reset your activations.").waitFor()
    assert.equal(await row.getByRole("textbox", { name: "Reply" }).inputValue(), "")
    assert.match((await row.locator(".ops-message-bubble.agent").textContent()) ?? "", /Agent · .*We reset your activations\.$/)

    await row.getByRole("combobox", { name: "Status" }).selectOption("resolved")
    await notice(page, "Ticket marked resolved.")
    await row.locator(".pill", { hasText: "Resolved" }).waitFor()
    assert.equal(await row.getByRole("combobox", { name: "Status" }).inputValue(), "resolved")

    await devPost(`/apps/${appId}/support/${ticketId}/messages`, { body: "Works now, thanks!" })
    await page.getByRole("button", { name: "Refresh current view" }).click()
    await openPortal(page, "Harbor")
    const again = ticketRow(page, "Cannot activate")
    await again.getByText("Works now, thanks!").waitFor()
    assert.equal(await again.getByRole("combobox", { name: "Status" }).inputValue(), "open")
    assert.deepEqual(page.errors, [])
  })

  it("shows a viewer the read-only notes and disabled fields", async () => {
    const page = await stack.newPage()
    await page.goto(stack.pageUrl)
    await signInThroughPage(page, viewer.email, PASSWORD)
    await openPortal(page, "Harbor")
    await page.getByText("Portal settings are read-only for your current role.").waitFor()
    await page.getByText("Read-only support view").waitFor()
    for (const label of ["Brand name", "Accent color", "Portal slug", "Hero copy"]) assert.ok(await page.getByLabel(label).isDisabled(), label)
    assert.ok(await page.getByRole("button", { name: "Save", exact: true }).isDisabled())
    const row = ticketRow(page, "Cannot activate")
    assert.ok(await row.getByRole("combobox", { name: "Status" }).isDisabled())
    assert.ok(await row.getByRole("textbox", { name: "Reply" }).isDisabled())
    // Everyone may open and copy the addresses.
    assert.ok(await page.getByRole("button", { name: "Copy portal URL" }).isEnabled())
  })
})
