// The Features tab against the real dev service: flags change the resolved preview of a key, and an
// entitlement overrides its flag for that key.
import assert from "node:assert/strict"
import { after, before, describe, it } from "node:test"
import type { Page } from "playwright-core"
import { api, createVerifiedAccount, signInThroughPage, startStack, uniqueEmail, type Stack } from "./harness"

const PASSWORD = "correct horse battery 9"

let stack: Stack

async function featuresOf(email: string, appName: string): Promise<Page & { errors: string[] }> {
  const page = await stack.newPage()
  await page.goto(stack.pageUrl)
  await signInThroughPage(page, email, PASSWORD)
  await page.getByRole("navigation", { name: "Sections" }).getByRole("button", { name: /Apps/ }).click()
  await page.getByRole("button", { name: new RegExp(appName) }).click()
  await page.getByRole("tab", { name: "Features", exact: true }).click()
  await page.getByRole("heading", { name: "Flag editor" }).waitFor()
  return page
}

function editor(page: Page) {
  return page.getByRole("region", { name: "Flag editor" })
}

function previewRow(page: Page, name: string) {
  return page.getByRole("list", { name: "Resolved feature preview" }).getByRole("listitem", { name, exact: true })
}

async function notice(page: Page, text: string): Promise<void> {
  await page.getByRole("status").filter({ hasText: text }).waitFor()
}

describe("features tab", () => {
  let owner: { email: string; token: string }
  let keys: string[]

  before(async () => {
    stack = await startStack()
    owner = { email: uniqueEmail("flags"), token: "" }
    owner.token = (await createVerifiedAccount(owner.email, "flagowner", PASSWORD)).token
    const app = (await api("/apps", { token: owner.token, body: { name: "Flagship", use_case: "game" } })).app
    keys = (await api(`/apps/${app.id}/keys/generate`, { token: owner.token, body: { qty: 2, duration_days: 30, max_activations: 1, note: "", prefix: "FLG" } })).generated
  })
  after(async () => {
    await stack?.stop()
  })

  it("creates, edits and deletes a flag and the preview of a key follows", async () => {
    const page = await featuresOf(owner.email, "Flagship")
    const inspect = page.getByLabel("Inspect key")
    assert.equal(await page.getByText("No flags yet").count(), 1)

    await editor(page).getByLabel("Code", { exact: true }).fill("beta_launcher")
    await editor(page).getByLabel("Name", { exact: true }).fill("Beta launcher")
    await editor(page).getByLabel("Rollout percent", { exact: true }).fill("250")
    assert.equal(await editor(page).getByLabel("Rollout percent", { exact: true }).getAttribute("aria-invalid"), "true")
    await page.getByRole("button", { name: "Create flag" }).click()
    assert.equal(await page.getByRole("article", { name: "Beta launcher" }).count(), 0, "a bad number keeps the form from being sent")

    await editor(page).getByLabel("Rollout percent", { exact: true }).fill("100")
    await page.getByRole("button", { name: "Create flag" }).click()
    await notice(page, "Feature flag beta_launcher created.")
    const row = page.getByRole("article", { name: "Beta launcher" })
    await row.getByText("100% rollout").waitFor()
    assert.equal(await editor(page).getByLabel("Code", { exact: true }).inputValue(), "", "the editor starts over")

    // The preview is loaded with the key, not after flag changes: look at the other key and back.
    const reinspect = async () => {
      const current = await inspect.inputValue()
      const other = await inspect.locator("option").evaluateAll((options, now) => options.map((o) => (o as HTMLOptionElement).value).find((v) => v !== now), current)
      await inspect.selectOption(other!)
      await inspect.selectOption(current)
    }
    await reinspect()
    const entry = previewRow(page, "Beta launcher")
    await entry.getByText("Active", { exact: true }).waitFor()
    const bucket = Number(/bucket (\d+)/.exec((await entry.textContent()) ?? "")?.[1])
    assert.ok(bucket >= 0 && bucket < 100)

    await row.getByRole("button", { name: "Edit" }).click()
    assert.equal(await editor(page).getByLabel("Code", { exact: true }).inputValue(), "beta_launcher")
    await editor(page).getByLabel("Tier filter", { exact: true }).fill("pro,  enterprise")
    await page.getByRole("button", { name: "Update flag" }).click()
    await notice(page, "Feature flag beta_launcher updated.")
    await row.getByText("pro, enterprise", { exact: true }).waitFor()
    await reinspect()
    await entry.getByText("flag · tier none not in pro, enterprise").waitFor()
    await entry.getByText("Inactive", { exact: true }).waitFor()
    await entry.getByText(`bucket ${bucket}`).waitFor()

    await row.getByRole("button", { name: "Delete" }).click()
    await notice(page, "Feature flag beta_launcher deleted.")
    await page.getByText("No flags yet").waitFor()
    await reinspect()
    await page.getByText("Choose a key").waitFor()
    assert.deepEqual(page.errors, [])
  })

  it("grants an entitlement that overrides its flag for the inspected key only", async () => {
    const page = await featuresOf(owner.email, "Flagship")
    await editor(page).getByLabel("Code", { exact: true }).fill("support_chat")
    await editor(page).getByLabel("Name", { exact: true }).fill("Support chat")
    await editor(page).getByLabel("Rollout percent", { exact: true }).fill("0")
    await page.getByRole("button", { name: "Create flag" }).click()
    await notice(page, "Feature flag support_chat created.")

    const inspect = page.getByLabel("Inspect key")
    const keyId = await inspect.inputValue()
    const form = page.getByRole("form", { name: "Entitlement" })
    await form.getByLabel("Feature code").fill("support_chat")
    await form.getByLabel("Expires at").fill("2099-01-31T09:15")
    await form.getByRole("button", { name: "Grant entitlement" }).click()
    await notice(page, "Entitlement support_chat granted.")
    const grant = page.getByRole("row").filter({ hasText: "support_chat" })
    await grant.getByText("End: 2099-01-31T09:15:00Z").waitFor()
    const entry = previewRow(page, "Support chat")
    await entry.getByText("entitlement", { exact: true }).waitFor()
    await entry.getByText("Active", { exact: true }).waitFor()

    const other = await inspect.locator("option").evaluateAll((options, id) => options.map((o) => (o as HTMLOptionElement).value).find((v) => v !== id), keyId)
    await inspect.selectOption(other!)
    await page.getByText("No entitlements").waitFor()
    await previewRow(page, "Support chat").getByText("Inactive", { exact: true }).waitFor()
    assert.ok(keys.length === 2)

    await inspect.selectOption(keyId)
    await page.getByRole("row").filter({ hasText: "support_chat" }).getByRole("button", { name: "Delete" }).click()
    await notice(page, "Entitlement support_chat deleted.")
    await page.getByText("No entitlements").waitFor()
    await previewRow(page, "Support chat").getByText("Inactive", { exact: true }).waitFor()
    assert.deepEqual(page.errors, [])
  })
})
