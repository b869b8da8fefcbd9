// The Releases tab against the real dev service: publishing on beta with a staged rollout, the
// history row, a rollback, and the check an installed client makes following each step.
import assert from "node:assert/strict"
import { after, before, describe, it } from "node:test"
import type { Page } from "playwright-core"
import { api, apiBase, createTestPerson, signInThroughPage, startStack, type Stack, type TestPerson } from "./harness"

const PASSWORD = "correct horse battery 9"

let stack: Stack

const person = (prefix: string) => createTestPerson(prefix, PASSWORD)

async function openReleases(email: string, appName: string): Promise<Page & { errors: string[] }> {
  const page = await stack.newPage()
  await page.goto(stack.pageUrl)
  await signInThroughPage(page, email, PASSWORD)
  await page.getByRole("navigation", { name: "Sections" }).getByRole("button", { name: /Apps/ }).click()
  await page.getByRole("button", { name: new RegExp(appName) }).click()
  await page.getByRole("tab", { name: "Releases", exact: true }).click()
  await page.getByRole("heading", { name: "Release history and rollback" }).waitFor()
  return page
}

async function notice(page: Page, text: string): Promise<void> {
  await page.getByRole("status").filter({ hasText: text }).waitFor()
}

interface Check {
  version: string | null
  forced: boolean
  bucket: number
  reasons: string[]
}

describe("releases tab", () => {
  let owner: TestPerson
  let viewer: TestPerson
  let clientToken = ""
  let keys: string[] = []

  const check = async (key: string, version: string): Promise<Check> => {
    const response = await fetch(`${apiBase}/client/releases/check`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ client_token: clientToken, channel: "beta", version, key }),
    })
    assert.equal(response.status, 200)
    return response.json() as Promise<Check>
  }

  before(async () => {
    stack = await startStack()
    ;[owner, viewer] = [await person("rel-owner"), await person("rel-viewer")]
    const app = (await api("/apps", { token: owner.token, body: { name: "Lighthouse", use_case: "launcher" } })).app
    clientToken = (await api(`/apps/${app.id}`, { token: owner.token })).app.client_token
    keys = (await api(`/apps/${app.id}/keys/generate`, { token: owner.token, body: { qty: 40, duration_days: null, max_activations: 1, note: "", prefix: "LHT" } })).generated
    const share = await fetch(`${stack.serviceOrigin}/__dev/share`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ app_id: app.id, email: viewer.email, role: "viewer" }),
    })
    assert.ok(share.ok)
  })
  after(async () => {
    await stack?.stop()
  })

  it("publishes 1.5.0 on beta at 20 %, rolls back, and the client check follows each step", async () => {
    const page = await openReleases(owner.email, "Lighthouse")
    await page.getByText("No release history yet.").waitFor()
    await page.getByRole("button", { name: /^Beta/ }).click()
    await page.getByRole("heading", { name: "Beta channel editor" }).waitFor()
    assert.equal(await page.getByLabel("Channel", { exact: true }).inputValue(), "beta")
    assert.ok(await page.getByLabel("Channel", { exact: true }).isDisabled())

    // 1.4.0 for everyone.
    await page.getByLabel("Current version").fill("1.4.0")
    await page.getByLabel("Download URL").fill("https://downloads.lighthouse.example/1.4.0.zip")
    await page.getByRole("button", { name: "Save", exact: true }).click()
    await notice(page, "Beta channel saved: 1.4.0 at 100%.")
    const buckets = await Promise.all(keys.map(async (key) => ({ key, ...(await check(key, "1.3.0")) })))
    assert.ok(buckets.every((answer) => answer.version === "1.4.0"))
    const inside = buckets.find((answer) => answer.bucket < 20)!
    const outside = buckets.find((answer) => answer.bucket >= 20)!
    assert.ok(inside && outside, "forty keys give buckets on both sides of 20")

    // 1.5.0 for a fifth of the keys, with 1.4.0 as the minimum.
    await page.getByLabel("Current version").fill("1.5.0")
    await page.getByLabel("Download URL").fill("https://downloads.lighthouse.example/1.5.0.zip")
    await page.getByLabel("Minimum required version").fill("1.4.0")
    await page.getByLabel("Rollout percent").fill("20")
    await page.getByLabel("Manifest JSON").fill('{"sha256": "c0ffee"}')
    await page.getByRole("button", { name: "Save", exact: true }).click()
    await notice(page, "Beta channel saved: 1.5.0 at 20%.")
    const channel = page.getByRole("button", { name: /^Beta/ })
    await channel.getByText("min 1.4.0").waitFor()
    assert.equal(await channel.getAttribute("aria-pressed"), "true")
    const row = page.getByRole("row").filter({ hasText: "1.5.0" })
    assert.deepEqual(
      (await row.locator("td").allTextContents()).slice(1),
      ["Beta", "1.5.0min 1.4.0", "20%", "Entitlements: -Cohort: -", "Rollback"],
    )
    assert.equal(await page.getByText("2 release records").count(), 1)

    assert.equal((await check(inside.key, "1.4.0")).version, "1.5.0")
    const left = await check(outside.key, "1.4.0")
    assert.equal(left.version, null)
    // A client outside the rollout hears the bare refusal every client hears, with no bucket.
    assert.deepEqual([left.reasons, left.bucket], [["no update"], null])
    // Below the minimum the upgrade is forced, staged or not.
    assert.deepEqual(await check(outside.key, "1.3.0").then((a) => [a.version, a.forced]), ["1.5.0", true])

    // Back to 1.4.0: nobody on 1.4.0 is offered anything, older clients get 1.4.0 again.
    await page.getByRole("row").filter({ hasText: "1.4.0" }).filter({ hasText: "no forced upgrade" }).getByRole("button", { name: "Rollback" }).click()
    await notice(page, "Beta rolled back to 1.4.0.")
    await page.getByText("3 release records").waitFor()
    assert.equal(await page.getByLabel("Current version").inputValue(), "1.4.0")
    assert.equal(await page.getByLabel("Rollout percent").inputValue(), "100")
    assert.deepEqual((await check(inside.key, "1.4.0")).reasons, ["no update"])
    assert.deepEqual(await check(outside.key, "1.3.0").then((a) => [a.version, a.forced]), ["1.4.0", false])
    assert.deepEqual(page.errors, [])
  })

  it("refuses a manifest that is not an object and a rollout out of range, sending nothing", async () => {
    const page = await openReleases(owner.email, "Lighthouse")
    await page.getByLabel("Manifest JSON").fill("[1, 2]")
    await page.getByRole("button", { name: "Save", exact: true }).click()
    await page.getByRole("alert").filter({ hasText: "Release manifest must be a JSON object." }).waitFor()
    await page.getByLabel("Manifest JSON").fill("{}")
    await page.getByLabel("Rollout percent").fill("140")
    assert.equal(await page.getByLabel("Rollout percent").getAttribute("aria-invalid"), "true")
    await page.getByRole("button", { name: "Save", exact: true }).click()
    await page.waitForTimeout(300)
    assert.equal(await page.getByText("3 release records").count(), 1, "nothing was published")
  })

  it("shows a viewer the read-only note and disabled fields", async () => {
    const page = await openReleases(viewer.email, "Lighthouse")
    await page.getByText("This view is read-only for your role.").waitFor()
    for (const label of ["Current version", "Download URL", "Rollout percent", "Manifest JSON"]) assert.ok(await page.getByLabel(label).isDisabled(), label)
    assert.ok(await page.getByRole("button", { name: "Save", exact: true }).isDisabled())
    for (const button of await page.getByRole("button", { name: "Rollback" }).all()) assert.ok(await button.isDisabled())
  })
})
