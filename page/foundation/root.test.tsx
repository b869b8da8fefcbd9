import { cleanup, render, screen, waitFor } from "@testing-library/preact"
import { exportSPKI, generateKeyPair, SignJWT } from "jose"
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest"
import { fakeHost } from "../test/fakeHost"
import { held, startFakeService, type FakeService, type Recorded } from "../test/fakeService"

// Each test is a fresh page start: a new vault client with nothing cached.
async function startPage() {
  vi.resetModules()
  const { Root } = await import("./Root")
  const { shellLayout } = await import("../composition")
  render(<Root layout={shellLayout} />)
}

let stub: FakeService
beforeEach(async () => {
  localStorage.clear()
  delete (window as any).__CORVANE_HOST__
  stub = await startFakeService()
})
afterEach(async () => {
  cleanup()
  await stub.close()
})

describe("start-up", () => {
  it("signs out locally with the service's message when the stored token is refused", async () => {
    const host = fakeHost({ token: "old", device_id: "dev_keep", account_snapshot: { id: 1 } })
    host.install()
    stub.route(() => ({ status: 401, body: { message: "Your session has ended. Sign in again." } }))
    await startPage()
    expect(screen.getByText("Loading your desktop session…")).toBeTruthy()
    await screen.findByText("Your session has ended. Sign in again.")
    expect(screen.getByRole("button", { name: "Sign in" })).toBeTruthy()
    expect(stub.requests[0].headers.authorization).toBe("Bearer old")
    expect(host.calls.at(-1)).toEqual({ command: "clear_session_vault", args: { preserveDeviceId: true } })
    expect(host.record).toMatchObject({ token: "", device_id: "dev_keep", account_snapshot: null })
  })

  it("leaves the loading card for sign-in when the vault cannot be read", async () => {
    const host = fakeHost()
    host.install()
    host.fail.load_session_vault = "failed to read the session vault"
    await startPage()
    // A host failure is a text, not an error object: the fixed text stands in for it.
    await screen.findByText("Session expired.")
    expect(screen.getByRole("button", { name: "Sign in" })).toBeTruthy()
    expect(stub.requests).toEqual([])
  })

  it("goes straight to sign-in without a stored token", async () => {
    await startPage()
    await screen.findByRole("button", { name: "Sign in" })
    expect(document.querySelector(".banner")).toBeNull()
    expect(stub.requests).toEqual([])
  })

  it("confirms a stored token with /me and shows the shell", async () => {
    localStorage.setItem("corvane.desktop.token", "tok")
    stub.route((r: Recorded) =>
      r.path.endsWith("/me") ? { body: { account: { id: 5, display_name: "Ana", email_verified: true } } } : { body: {} },
    )
    await startPage()
    await screen.findByRole("button", { name: "Sign out" })
    await waitFor(() => expect(screen.getByRole("heading", { level: 2, name: "Ana" })).toBeTruthy())
    expect(screen.getByText("Verified")).toBeTruthy()
  })

  it("shows a trusted stored account at once, then the one \"/me\" sends", async () => {
    const { publicKey, privateKey } = await generateKeyPair("RS256")
    const entitlement = await new SignJWT({ sub: "5" })
      .setProtectedHeader({ alg: "RS256" })
      .setExpirationTime("1h")
      .sign(privateKey)
    const stored = { id: 5, display_name: "Stored name", email_verified: true }
    localStorage.setItem(
      "corvane.desktop.vault",
      JSON.stringify({ token: "tok", entitlement_jwt: entitlement, public_key_pem: await exportSPKI(publicKey), account_snapshot: stored }),
    )
    // Only "/me" can bring the new name: the shell's own account load fails here.
    stub.route((r: Recorded) => {
      if (r.path.endsWith("/me")) return { body: { account: { ...stored, display_name: "Fresh name" } }, delayMs: 300 }
      if (r.path.endsWith("/account")) return { status: 500, body: {} }
      return { body: {} }
    })
    await startPage()
    await screen.findByRole("heading", { level: 2, name: "Stored name" })
    expect(screen.queryByText("Loading your desktop session…")).toBeNull()
    await screen.findByRole("heading", { level: 2, name: "Fresh name" })
  })
})

// A stored session whose account passes the signed check, so the shell shows before "/me" answers.
async function trustedSession(account: { id: number; display_name: string }) {
  const { publicKey, privateKey } = await generateKeyPair("RS256")
  const entitlement = await new SignJWT({ sub: String(account.id) }).setProtectedHeader({ alg: "RS256" }).setExpirationTime("1h").sign(privateKey)
  return { token: "old", device_id: "dev_keep", entitlement_jwt: entitlement, public_key_pem: await exportSPKI(publicKey), account_snapshot: account }
}

describe("ending a session", () => {
  it("treats a \"/me\" answer without an account as an expired session", async () => {
    const host = fakeHost({ token: "old", device_id: "dev_keep" }).install()
    stub.route(() => ({ body: { message: "Fine." } }))
    await startPage()
    await screen.findByText("Session expired.")
    expect(screen.getByRole("button", { name: "Sign in" })).toBeTruthy()
    expect(host.record).toMatchObject({ token: "", device_id: "dev_keep", account_snapshot: null })
  })

  it("keeps a late answer's account out of the vault once the session has ended", async () => {
    const stored = { id: 5, display_name: "Stored name" }
    const host = fakeHost(await trustedSession(stored)).install()
    const me = held()
    const account = held()
    stub.routes({ "/me": me.answer, "/account": account.answer, "/overview": () => ({ body: {} }) })
    await startPage()
    await screen.findByRole("heading", { level: 2, name: "Stored name" })
    await waitFor(() => expect(stub.calls()).toContain("GET /account"))

    me.release({ status: 401, body: { message: "Your session has ended." } })
    await screen.findByRole("button", { name: "Sign in" })
    expect(host.record).toMatchObject({ token: "", account_snapshot: null })

    const saves = () => host.calls.filter((call) => call.command === "save_session_vault").length
    const savesBefore = saves()
    account.release({ body: { account: { ...stored, display_name: "Late answer" } } })
    await new Promise((ok) => setTimeout(ok, 300))
    expect(saves()).toBe(savesBefore)
    expect(host.record).toMatchObject({ token: "", device_id: "dev_keep", account_snapshot: null })
  })
})

describe("the launch check's finding", () => {
  it("shows \"Version X is available\" and opens the Updater segment on request", async () => {
    const host = fakeHost({ token: "tok" }, {
      load_desktop_updater_settings: () => ({ settings: {}, current_version: "0.1.0", source: "bundled" }),
    })
    host.install()
    stub.route((r: Recorded) =>
      r.path.endsWith("/me") ? { body: { account: { id: 5, display_name: "Ana", email_verified: true } } } : { body: {} },
    )
    await startPage()
    // Listening starts with the page's modules, before its first call to the host.
    expect(host.listeners.get("desktop-update-available")?.size).toBe(1)
    await screen.findByRole("button", { name: "Sign out" })

    host.emit("desktop-update-available", { version: "0.2.0", current_version: "0.1.0" })
    await screen.findByText("Version 0.2.0 is available")
    screen.getByRole("button", { name: "Open Updater" }).click()
    await screen.findByRole("heading", { name: "Desktop auto update" })
    expect(screen.getByRole("button", { name: "Updater" }).getAttribute("aria-pressed")).toBe("true")
    expect(screen.queryByText("Version 0.2.0 is available")).toBeNull()

    // A payload without a version shows nothing.
    host.emit("desktop-update-available", { notes: "x" })
    expect(document.querySelector(".banner")).toBeNull()
  })
})

