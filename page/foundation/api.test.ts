// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest"
import { fakeHost } from "../test/fakeHost"
import { startFakeService, type FakeService } from "../test/fakeService"

type Api = typeof import("./api")
type Vault = typeof import("./vault")

let stub: FakeService
let api: Api
let vault: Vault

// Every test starts like a fresh page: empty storage, nothing cached, no host.
beforeEach(async () => {
  localStorage.clear()
  delete (window as any).__CORVANE_HOST__
  vi.resetModules()
  api = await import("./api")
  vault = await import("./vault")
  stub = await startFakeService()
})
afterEach(() => stub.close())

function storedVault(): Record<string, unknown> {
  return JSON.parse(localStorage.getItem("corvane.desktop.vault") ?? "null")
}

describe("request headers", () => {
  it("gives the first request of an installation a new device id and stores it", async () => {
    await api.apiRequest("/me")
    const [request] = stub.requests
    expect(request.method).toBe("GET")
    expect(request.path).toBe("/api/dashboard/v1/me")
    expect(request.headers.accept).toBe("application/json")
    expect(request.headers["x-corvane-device"]).toMatch(/^dev_[0-9a-f]{32}$/)
    expect(request.headers.authorization).toBeUndefined()
    expect(request.headers["content-type"]).toBeUndefined()
    expect(storedVault().device_id).toBe(request.headers["x-corvane-device"])

    await api.apiRequest("/me")
    expect(stub.requests[1].headers["x-corvane-device"]).toBe(request.headers["x-corvane-device"])
  })

  it.each([
    { name: "no token option uses the vault's token", options: {}, want: "Bearer stored-token" },
    { name: "an empty token option sends no Authorization", options: { token: "" }, want: undefined },
    { name: "an explicit token wins over the vault", options: { token: "given" }, want: "Bearer given" },
  ])("$name", async ({ options, want }) => {
    await vault.saveVault({ token: "stored-token" })
    await api.apiRequest("/overview", options)
    expect(stub.requests[0].headers.authorization).toBe(want)
  })

  it("sends a body as JSON with its content type", async () => {
    await api.apiRequest("/auth/login", { method: "POST", body: { identifier: "ana", n: 1 } })
    const [request] = stub.requests
    expect(request.method).toBe("POST")
    expect(request.headers["content-type"]).toBe("application/json")
    expect(JSON.parse(request.body)).toEqual({ identifier: "ana", n: 1 })
    expect(request.headers.cookie).toBeUndefined()
  })
})

describe("responses", () => {
  it.each([
    { name: "an empty body", body: "" },
    { name: "a body that is not JSON", body: "<html>ok</html>" },
  ])("returns null for $name and captures nothing", async ({ body }) => {
    stub.route(() => ({ status: 200, body }))
    await expect(api.apiRequest("/ping")).resolves.toBeNull()
    expect(storedVault()).toMatchObject({ token: "", account_snapshot: null })
  })

  it.each([
    { status: 403, body: { message: "You cannot do that.", token: "leaked" }, message: "You cannot do that." },
    { status: 502, body: { error: "upstream" }, message: "Request failed with status 502." },
    { status: 400, body: { message: "" }, message: "Request failed with status 400." },
    { status: 500, body: "Internal Server Error", message: "Request failed with status 500.", data: null },
    { status: 404, body: "", message: "Request failed with status 404.", data: null },
  ])("fails a $status answer with \"$message\" and captures nothing", async ({ status, body, message, ...rest }) => {
    stub.route(() => ({ status, body }))
    const failure = await api.apiRequest("/thing").catch((error: unknown) => error)
    expect(failure).toBeInstanceOf(api.ApiError)
    expect(failure).toBeInstanceOf(Error)
    expect(failure).toMatchObject({ name: "ApiError", message, status, data: "data" in rest ? rest.data : body })
    expect(storedVault().token).toBe("")
  })

  it("passes a transport failure through as the fetch error, not an ApiError", async () => {
    await stub.close()
    const failure = await api.apiRequest("/me").catch((error: unknown) => error)
    expect(failure).toBeInstanceOf(Error)
    expect(failure).not.toBeInstanceOf(api.ApiError)
    stub = await startFakeService() // afterEach closes it again
  })
})

describe("capturing session material", () => {
  it("stores every kind of material before the call returns", async () => {
    const account = { id: 7, email: "a@example.test" }
    stub.route(() => ({
      body: {
        token: "tok-1",
        entitlement: "jwt-1",
        security: { public_key_pem: "PEM-1" },
        session: { device_id: "dev_fromservice" },
        account,
        message: "Signed in.",
      },
    }))
    const body = await api.apiRequest<{ message: string }>("/auth/login", { method: "POST", body: {} })
    expect(body.message).toBe("Signed in.")
    // Read synchronously: capture must already have happened.
    expect(storedVault()).toEqual({
      token: "tok-1",
      device_id: "dev_fromservice",
      entitlement_jwt: "jwt-1",
      public_key_pem: "PEM-1",
      account_snapshot: account,
    })
    expect(localStorage.getItem("corvane.desktop.token")).toBe("tok-1")
  })

  it("keeps stored values for fields a response lacks or sends empty", async () => {
    await vault.saveVault({ token: "tok-1", entitlement_jwt: "jwt-1", account_snapshot: { id: 1 } })
    stub.route(() => ({ body: { token: "", entitlement: "", security: {}, session: { device_id: "" }, account: "x" } }))
    await api.apiRequest("/overview")
    expect(storedVault()).toMatchObject({ token: "tok-1", entitlement_jwt: "jwt-1", account_snapshot: { id: 1 } })

    stub.route(() => ({ body: { account: { id: 1, display_name: "New" } } }))
    await api.apiRequest("/account")
    expect(storedVault()).toMatchObject({ token: "tok-1", account_snapshot: { id: 1, display_name: "New" } })
  })

  it("fails the request when the vault cannot store what the service sent", async () => {
    const host = fakeHost({ device_id: "dev_0123" })
    host.install()
    host.fail.save_session_vault = "failed to write the session vault"
    stub.route(() => ({ body: { token: "tok-2" } }))
    await expect(api.apiRequest("/auth/login", { method: "POST", body: {} })).rejects.toBe(
      "failed to write the session vault",
    )
  })
})
