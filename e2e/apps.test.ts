// The apps view against the real dev service: create, keys, key actions, shared access and the
// workspace-operations panel's loads.
import assert from "node:assert/strict"
import { after, before, describe, it } from "node:test"
import type { Page } from "playwright-core"
import { api, createTestPerson, signInThroughPage, startStack, type Stack } from "./harness"

const PASSWORD = "correct horse battery 9"

let stack: Stack

async function signedInPage(email: string): Promise<Page & { errors: string[] }> {
  const page = await stack.newPage()
  await page.goto(stack.pageUrl)
  await signInThroughPage(page, email, PASSWORD)
  await page.getByRole("navigation", { name: "Sections" }).getByRole("button", { name: /Apps/ }).click()
  await page.getByRole("heading", { name: "Your apps" }).waitFor()
  return page
}

async function createApp(page: Page, name: string, useCase: string): Promise<void> {
  await page.getByLabel("Name", { exact: true }).fill(name)
  await page.getByLabel("Use case").selectOption({ label: useCase })
  await page.getByRole("button", { name: "Create app" }).click()
  await page.getByRole("heading", { name, level: 2 }).waitFor()
}

function tab(page: Page, name: string) {
  return page.getByRole("tab", { name, exact: true })
}

function keyRow(page: Page, keyText: string) {
  return page.getByRole("row").filter({ has: page.getByText(keyText, { exact: true }) })
}

const account = (prefix: string) => createTestPerson(prefix, PASSWORD)

describe("apps view", () => {
  let owner: { email: string; token: string }
  let storefrontId: string

  before(async () => {
    stack = await startStack()
    owner = await account("owner")
    const created = await api("/apps", { token: owner.token, body: { name: "Storefront", use_case: "website" } })
    storefrontId = created.app.id
  })
  after(async () => {
    await stack?.stop()
  })

  it("creates an app and lands on its Overview tab", async () => {
    const page = await signedInPage(owner.email)
    await createApp(page, "Launchpad", "Launcher")
    assert.equal(await tab(page, "Overview").getAttribute("aria-selected"), "true")
    await page.getByText("Generate your first keys from the Keys tab.").waitFor()
    const row = page.getByRole("button", { name: /Launchpad/ })
    assert.match((await row.getAttribute("class")) ?? "", /active/)
    assert.ok(await page.getByText("Owned by you").isVisible())
    assert.deepEqual(page.errors, [])
  })

  it("generates keys, shows the first in the notice, and pauses, resumes and revokes one", async () => {
    const page = await signedInPage(owner.email)
    await page.getByRole("button", { name: /Storefront/ }).click()
    await tab(page, "Keys").click()
    await page.getByLabel("Quantity").fill("3")
    await page.getByLabel("Note").fill("beta wave")
    await page.getByRole("button", { name: "Generate keys" }).click()

    const notice = page.getByRole("status")
    await notice.filter({ hasText: " First key: " }).waitFor()
    const firstKey = (/ First key: ([^\s×]+)/.exec((await notice.textContent()) ?? "") ?? [])[1]
    assert.ok(firstKey, "the notice names the first key")
    await keyRow(page, firstKey).waitFor()
    assert.equal(await page.locator("tbody tr").count(), 3)
    assert.equal(await page.getByLabel("Note").inputValue(), "", "the note is emptied after generating")

    const row = keyRow(page, firstKey)
    assert.ok(await row.getByRole("button", { name: "Reset IP" }).isVisible(), "website apps offer Reset IP")
    await row.getByRole("button", { name: "Pause" }).click()
    await row.getByText("Paused", { exact: true }).waitFor()
    await row.getByRole("button", { name: "Resume" }).click()
    await row.getByText("Active", { exact: true }).waitFor()
    await row.getByRole("button", { name: "Revoke" }).click()
    await row.getByText("Revoked", { exact: true }).waitFor()
    assert.deepEqual(await row.getByRole("button").allTextContents(), ["Reset HWID", "Reset IP"])
    assert.deepEqual(page.errors, [])
  })

  it("offers Reset IP only for website apps", async () => {
    const page = await signedInPage(owner.email)
    await createApp(page, "Arcade", "Game")
    await tab(page, "Keys").click()
    await page.getByRole("button", { name: "Generate keys" }).click()
    await page.locator("tbody tr").getByRole("button", { name: "Reset HWID" }).waitFor()
    assert.equal(await page.getByRole("button", { name: "Reset IP" }).count(), 0)
  })

  it("shows a viewer of a shared app the read-only workspace", async () => {
    const viewer = await account("viewer")
    await fetch(`${stack.serviceOrigin}/__dev/share`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ app_id: storefrontId, email: viewer.email, role: "viewer" }),
    }).then((response) => assert.ok(response.ok, `share failed: ${response.status}`))

    const page = await signedInPage(viewer.email)
    await page.getByText("Shared with you").waitFor()
    assert.equal(await page.getByText("Owned by you").count(), 0)
    await page.getByRole("heading", { name: "Storefront", level: 2 }).waitFor()
    await page.getByText("Hidden for viewer access").waitFor()
    assert.equal(await page.getByRole("button", { name: "Copy client token" }).count(), 0)
    assert.ok(await page.getByRole("button", { name: "Copy app ID" }).isVisible())

    await tab(page, "Keys").click()
    assert.ok(await page.getByLabel("Quantity").isDisabled())
    assert.ok(await page.getByRole("button", { name: "Generate keys" }).isDisabled())
    await page.getByText("Only admins and owners can pause, revoke, or reset key activations after creation.").waitFor()
  })

  it("returns to the Overview tab when the view is refreshed", async () => {
    const page = await signedInPage(owner.email)
    await tab(page, "Keys").click()
    await page.getByRole("heading", { name: "Recent keys" }).waitFor()
    await page.getByRole("button", { name: "Refresh current view" }).click()
    await page.getByRole("heading", { name: "Quick summary" }).waitFor()
    assert.equal(await tab(page, "Overview").getAttribute("aria-selected"), "true")
  })

  it("loads the workspace-ops record once per panel life", async () => {
    const page = await signedInPage(owner.email)
    const loads: string[] = []
    page.on("request", (request) => {
      if (request.url().endsWith("/workspace-ops")) loads.push(request.url())
    })
    const openWithLoad = (name: string) =>
      Promise.all([page.waitForResponse((response) => response.url().endsWith("/workspace-ops")), tab(page, name).click()])

    await openWithLoad("Features")
    await tab(page, "Portal").click()
    await tab(page, "Activity").click()
    await page.getByText("Activity monitoring coming soon.").waitFor()
    assert.equal(loads.length, 1, "moving between the panel's tabs keeps its record")

    await tab(page, "Keys").click()
    await openWithLoad("Features")
    await tab(page, "Activity").click()
    await page.getByText("Activity monitoring coming soon.").waitFor()
    assert.equal(loads.length, 2, "leaving to Keys and coming back loads it again")
  })
})
