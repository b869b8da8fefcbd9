// The Access tab against the real dev service: invites with an edited preset, a removal that waits for
// the owner's approval, a key action that waits too, and what a viewer sees.
import assert from "node:assert/strict"
import { after, before, describe, it } from "node:test"
import type { Page } from "playwright-core"
import { api, createTestPerson, signInThroughPage, startStack, uniqueEmail, type Stack, type TestPerson } from "./harness"

const PASSWORD = "correct horse battery 9"

let stack: Stack

const person = (prefix: string) => createTestPerson(prefix, PASSWORD)

async function share(appId: string, email: string, role: string, permissions?: Record<string, boolean>): Promise<void> {
  const response = await fetch(`${stack.serviceOrigin}/__dev/share`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ app_id: appId, email, role, permissions }),
  })
  assert.ok(response.ok, `share failed: ${response.status}`)
}

async function openApp(email: string, appName: string, tabName: string): Promise<Page & { errors: string[] }> {
  const page = await stack.newPage()
  await page.goto(stack.pageUrl)
  await signInThroughPage(page, email, PASSWORD)
  await page.getByRole("navigation", { name: "Sections" }).getByRole("button", { name: /Apps/ }).click()
  await page.getByRole("button", { name: new RegExp(appName) }).click()
  await page.getByRole("tab", { name: tabName, exact: true }).click()
  return page
}

async function notice(page: Page, text: string): Promise<void> {
  await page.getByRole("status").filter({ hasText: text }).waitFor()
}

describe("access tab", () => {
  let owner: TestPerson
  let admin: TestPerson
  let viewer: TestPerson
  let leaver: TestPerson
  let appId: string

  before(async () => {
    stack = await startStack()
    ;[owner, admin, viewer, leaver] = [await person("owner"), await person("admin"), await person("viewer"), await person("leaver")]
    appId = (await api("/apps", { token: owner.token, body: { name: "Crew", use_case: "website" } })).app.id
    await api(`/apps/${appId}/keys/generate`, { token: owner.token, body: { qty: 1, duration_days: 30, max_activations: 1, note: "", prefix: "CRW" } })
    // An admin who may manage the team and keys but not approve destructive changes.
    const roleOptions = (await api(`/apps/${appId}/workspace-ops`, { token: owner.token })).team.role_options
    const adminPreset = roleOptions.find((o: { code: string }) => o.code === "admin").permissions
    await share(appId, admin.email, "admin", { ...adminPreset, approve_destructive_actions: false })
    await share(appId, viewer.email, "viewer")
    await share(appId, leaver.email, "editor")
  })
  after(async () => {
    await stack?.stop()
  })

  it("invites a teammate with an edited preset", async () => {
    const page = await openApp(owner.email, "Crew", "Access")
    const invite = page.getByRole("region", { name: "Invite teammate" })
    await invite.getByLabel("Role").selectOption("editor")
    const flags = invite.getByRole("checkbox", { name: "Manage feature flags" })
    assert.equal(await flags.isChecked(), true, "the editor preset")
    await flags.uncheck()
    const email = uniqueEmail("invitee")
    await invite.getByLabel("Email").fill("not-an-address")
    await invite.getByRole("button", { name: "Invite teammate" }).click()
    assert.equal(await invite.getByLabel("Email").getAttribute("aria-invalid"), "true")
    await invite.getByLabel("Email").fill(email)
    await invite.getByRole("button", { name: "Invite teammate" }).click()
    await notice(page, `Invited ${email} as Editor.`)

    const row = page.getByRole("table", { name: "Pending invites" }).getByRole("row").filter({ hasText: email })
    await row.getByText("Pending", { exact: true }).waitFor()
    await row.getByRole("button", { name: "Copy token" }).waitFor()
    assert.equal(await invite.getByLabel("Email").inputValue(), "", "the form starts over after a sent invite")
    const stored = (await api(`/apps/${appId}/workspace-ops`, { token: owner.token })).team.invites.find((i: { email: string }) => i.email === email)
    assert.deepEqual([stored.role, stored.permissions.manage_flags, stored.permissions.manage_growth], ["editor", false, true])
    assert.deepEqual(page.errors, [])
  })

  it("queues an admin's removal of a member; the owner approves it and it applies once", async () => {
    const adminPage = await openApp(admin.email, "Crew", "Access")
    const members = adminPage.getByRole("table", { name: "Members" })
    const leaverRow = members.getByRole("row").filter({ hasText: leaver.email })
    await leaverRow.getByRole("button", { name: "Remove" }).click()
    await notice(adminPage, `Removing ${leaver.email} is waiting for approval.`)
    await adminPage.getByRole("article", { name: `Member Remove ${leaver.email}` }).getByText("Pending", { exact: true }).waitFor()
    assert.equal(await leaverRow.count(), 1, "still a member while it waits")

    const ownerPage = await openApp(owner.email, "Crew", "Access")
    const request = ownerPage.getByRole("article", { name: `Member Remove ${leaver.email}` })
    await request.getByText("Destructive action").waitFor()
    await request.getByText(`Requested by ${admin.email}`, { exact: false }).waitFor()
    await request.getByLabel("Reviewer note").fill("Moved to another team.")
    await request.getByRole("button", { name: "Approve" }).click()
    await notice(ownerPage, `Approved. ${leaver.email} was removed from the team.`)
    await request.getByText("Reviewed by " + owner.email).waitFor()
    assert.ok(await request.getByLabel("Reviewer note").isDisabled())
    assert.equal(await ownerPage.getByRole("table", { name: "Members" }).getByRole("row").filter({ hasText: leaver.email }).count(), 0)
    await ownerPage.getByText("0 pending approvals").waitFor()

    // The admin's stale screen still offers the buttons; the service refuses a reviewer without the right.
    await adminPage.getByRole("article", { name: `Member Remove ${leaver.email}` }).getByRole("button", { name: "Approve" }).click()
    await adminPage.getByRole("alert").filter({ hasText: "Your role cannot review approval requests." }).waitFor()
    // Approving the same request again applies nothing.
    const done = (await api(`/apps/${appId}/workspace-ops`, { token: owner.token })).team.approvals.find(
      (a: { subject_key: string }) => a.subject_key === leaver.email,
    )
    await assert.rejects(api(`/apps/${appId}/team/approvals/${done.id}/approve`, { token: owner.token, body: { note: "" } }), /-> 409/)
    assert.deepEqual([...ownerPage.errors, ...adminPage.errors], [])
  })

  it("queues an admin's key revocation and the Keys tab shows the service's message", async () => {
    const page = await openApp(admin.email, "Crew", "Keys")
    const row = page.locator("tbody tr").first()
    await row.getByRole("button", { name: "Revoke" }).click()
    await notice(page, "Revoking this key is waiting for approval.")
    await row.getByText("Active", { exact: true }).waitFor()
    await page.getByRole("tab", { name: "Access", exact: true }).click()
    await page.getByRole("article", { name: /^Key Revoke / }).getByText("Pending", { exact: true }).waitFor()
  })

  it("shows a viewer the read-only texts", async () => {
    const page = await openApp(viewer.email, "Crew", "Access")
    await page.getByText("Only admins and owners can invite or edit teammates.").waitFor()
    assert.ok(await page.getByRole("region", { name: "Invite teammate" }).getByLabel("Email").isDisabled())
    assert.ok(await page.getByRole("button", { name: "Invite teammate" }).isDisabled())
    await page.getByText("Read-only approval queue").waitFor()
    await page.getByText("Invite records are read-only for your role.").first().waitFor()
    await page.getByText("Owner access stays fixed for this workspace.").waitFor()
    await page.getByText("Your role can view this team record but cannot edit it.").first().waitFor()
    assert.equal(await page.getByRole("button", { name: "Approve" }).count(), 0)
    assert.equal(await page.getByRole("button", { name: "Copy token" }).count(), 0)
    assert.deepEqual(page.errors, [])
  })
})
