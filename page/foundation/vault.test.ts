// @vitest-environment jsdom
import { exportSPKI, generateKeyPair, SignJWT } from "jose"
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest"
import { fakeHost, type FakeHost } from "../test/fakeHost"

type Vault = typeof import("./vault")
let vault: Vault

beforeEach(async () => {
  localStorage.clear()
  delete (window as any).__CORVANE_HOST__
  vi.resetModules()
  vault = await import("./vault")
})
afterEach(() => {
  vi.useRealTimers()
})

const EMPTY = { token: "", device_id: "", entitlement_jwt: "", public_key_pem: "", account_snapshot: null }

describe("inside the host", () => {
  let host: FakeHost
  beforeEach(() => {
    host = fakeHost({ token: "t0", device_id: "dev_a", account_snapshot: { id: 1 } })
    host.install()
  })
  const count = (command: string) => host.calls.filter((c) => c.command === command).length

  it("shares one load among concurrent callers and never reads again", async () => {
    host.delayMs = 20
    const records = await Promise.all([vault.loadVault(), vault.loadVault(), vault.ensureDeviceId()])
    expect(records[0]).toEqual({ ...EMPTY, token: "t0", device_id: "dev_a", account_snapshot: { id: 1 } })
    expect(records[1]).toBe(records[0])
    expect(records[2]).toBe("dev_a")
    await vault.loadVault()
    expect(count("load_session_vault")).toBe(1)
  })

  it("caches nothing after a failed load; every waiting caller sees the failure", async () => {
    host.fail.load_session_vault = "vault unreadable"
    const results = await Promise.allSettled([vault.loadVault(), vault.loadVault()])
    expect(results.map((r) => r.status === "rejected" && r.reason)).toEqual(["vault unreadable", "vault unreadable"])
    delete host.fail.load_session_vault
    await expect(vault.loadVault()).resolves.toMatchObject({ token: "t0" })
    expect(count("load_session_vault")).toBe(2)
  })

  it("normalises whatever the host answers", async () => {
    host.record = { token: 5, device_id: null, entitlement_jwt: "jwt", extra: true } as any
    expect(await vault.loadVault()).toEqual({ ...EMPTY, entitlement_jwt: "jwt" })
  })

  it.each([
    { name: "a partial without the snapshot keeps it", partial: { token: "t1" }, snapshot: { id: 1 } },
    { name: "a null snapshot clears it", partial: { account_snapshot: null }, snapshot: null },
    { name: "a new snapshot replaces it", partial: { account_snapshot: { id: 2 } }, snapshot: { id: 2 } },
  ])("save merges: $name", async ({ partial, snapshot }) => {
    const saved = await vault.saveVault(partial)
    expect(saved.account_snapshot).toEqual(snapshot)
    expect(saved.device_id).toBe("dev_a")
    const payload = host.calls.find((c) => c.command === "save_session_vault")?.args.payload
    expect(payload).toEqual(saved) // the whole record goes to the host, not the partial
  })

  it("takes the host's answer as the cached record", async () => {
    await vault.loadVault()
    const invoke = (window as any).__CORVANE_HOST__.invoke
    ;(window as any).__CORVANE_HOST__.invoke = async (command: string, args: any) =>
      command === "save_session_vault" ? { ...args.payload, token: "host-chose" } : invoke(command, args)
    expect((await vault.saveVault({ token: "page-chose" })).token).toBe("host-chose")
    expect((await vault.loadVault()).token).toBe("host-chose")
  })

  it("keeps both sides of overlapping captures", async () => {
    await vault.loadVault()
    host.delayMs = 15
    await Promise.all([
      vault.captureSession({ token: "t-new" }),
      vault.captureSession({ account: { id: 1, display_name: "Ana" } }),
      vault.captureSession({ entitlement: "jwt-new", security: { public_key_pem: "pem" } }),
    ])
    const expected = {
      token: "t-new",
      device_id: "dev_a",
      entitlement_jwt: "jwt-new",
      public_key_pem: "pem",
      account_snapshot: { id: 1, display_name: "Ana" },
    }
    expect(host.record).toEqual(expected)
    expect(await vault.loadVault()).toEqual(expected)
  })

  it("writes a capture only when it changes the stored record", async () => {
    await vault.captureSession({ account: { id: 1 }, message: "same account again" })
    await vault.captureSession({ token: "t0", session: { device_id: "dev_a" } })
    expect(count("save_session_vault")).toBe(0)
    await vault.captureSession({ account: { id: 1, display_name: "Ana" } })
    expect(count("save_session_vault")).toBe(1)
    expect(host.record.account_snapshot).toEqual({ id: 1, display_name: "Ana" })
  })

  it("drops material from a request sent under a session that has since ended", async () => {
    const sentBeforeClear = await vault.sessionMark()
    await vault.clearVault(true)
    await vault.captureSession({ account: { id: 1, display_name: "Late" } }, sentBeforeClear)

    await vault.saveVault({ token: "t1" })
    const sentUnderT1 = await vault.sessionMark()
    await vault.saveVault({ token: "t2" })
    await vault.captureSession({ account: { id: 2 } }, sentUnderT1)
    expect(host.record).toMatchObject({ token: "t2", device_id: "dev_a", account_snapshot: null })

    // Material from a request sent under the current session is kept, a new token included.
    await vault.captureSession({ token: "t3", account: { id: 3 } }, await vault.sessionMark())
    expect(host.record).toMatchObject({ token: "t3", account_snapshot: { id: 3 } })
  })

  it("gives concurrent first requests one device id", async () => {
    host.record.device_id = ""
    host.delayMs = 10
    const ids = await Promise.all([vault.ensureDeviceId(), vault.ensureDeviceId(), vault.ensureDeviceId()])
    expect(new Set(ids).size).toBe(1)
    expect(ids[0]).toMatch(/^dev_[0-9a-f]{32}$/)
    expect(count("save_session_vault")).toBe(1)
  })

  it("clears through the host, keeping the device id by default", async () => {
    await vault.clearVault()
    expect(host.calls.at(-1)).toEqual({ command: "clear_session_vault", args: { preserveDeviceId: true } })
    expect(await vault.loadVault()).toEqual({ ...EMPTY, device_id: "dev_a" })
  })

  it("looks for the bridge on every call", async () => {
    host.remove()
    await vault.saveVault({ token: "local" })
    expect(host.calls.map((c) => c.command)).toEqual([])
    expect(localStorage.getItem("corvane.desktop.token")).toBe("local")
  })
})

describe("in a browser without the host", () => {
  const stored = () => JSON.parse(localStorage.getItem("corvane.desktop.vault") ?? "null")

  it("reads the record and writes it back normalised", async () => {
    localStorage.setItem("corvane.desktop.vault", JSON.stringify({ token: "t", device_id: 3, junk: 1 }))
    expect(await vault.loadVault()).toEqual({ ...EMPTY, token: "t" })
    expect(stored()).toEqual({ ...EMPTY, token: "t" })
  })

  it.each([
    { name: "unreadable", vaultText: "{not json" },
    { name: "missing", vaultText: null },
  ])("falls back to the bare token when the record is $name", async ({ vaultText }) => {
    if (vaultText !== null) localStorage.setItem("corvane.desktop.vault", vaultText)
    localStorage.setItem("corvane.desktop.token", "bare")
    const restored = await vault.restoreSession()
    expect(restored).toEqual({ token: "bare", device_id: "", account: null, entitlement: null })
    expect(stored()).toEqual({ ...EMPTY, token: "bare" })
  })

  it("keeps the bare token key in step with the record", async () => {
    await vault.saveVault({ token: "t1", device_id: "dev_x" })
    expect(localStorage.getItem("corvane.desktop.token")).toBe("t1")
    await vault.saveVault({ token: "" })
    expect(localStorage.getItem("corvane.desktop.token")).toBeNull()
  })

  it.each([
    { preserve: true, deviceId: "dev_x" },
    { preserve: false, deviceId: "" },
  ])("clears everything (preserveDeviceId $preserve keeps device id \"$deviceId\")", async ({ preserve, deviceId }) => {
    await vault.saveVault({ token: "t1", device_id: "dev_x", entitlement_jwt: "j", public_key_pem: "p", account_snapshot: {} })
    await vault.clearVault(preserve)
    expect(stored()).toEqual({ ...EMPTY, device_id: deviceId })
    expect(localStorage.getItem("corvane.desktop.token")).toBeNull()
  })

  it("makes a device id once and keeps it", async () => {
    const first = await vault.ensureDeviceId()
    expect(first).toMatch(/^dev_[0-9a-f]{32}$/)
    expect(await vault.ensureDeviceId()).toBe(first)
    expect(stored().device_id).toBe(first)
  })
})

describe("signed entitlement token", () => {
  let pem: string
  let otherPem: string
  let privateKey: CryptoKey
  const now = 1_900_000_000 // seconds

  beforeAll(async () => {
    const pair = await generateKeyPair("RS256", { extractable: true })
    privateKey = pair.privateKey as CryptoKey
    pem = await exportSPKI(pair.publicKey)
    otherPem = await exportSPKI((await generateKeyPair("RS256")).publicKey)
  })

  const sign = (claims: Record<string, unknown>) =>
    new SignJWT(claims).setProtectedHeader({ alg: "RS256", typ: "JWT" }).sign(privateKey)

  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["Date"] })
    vi.setSystemTime(now * 1000)
  })

  it("accepts a good token and returns its claims", async () => {
    const token = await sign({ sub: "42", exp: now + 1, plan: "pro" })
    expect(await vault.verifySignedSnapshot(token, pem)).toEqual({ sub: "42", exp: now + 1, plan: "pro" })
    // Windows-style line ends and indentation in the key do not matter.
    expect(await vault.verifySignedSnapshot(token, pem.replace(/\n/g, "\r\n  "))).not.toBeNull()
  })

  const tamper = (token: string) => {
    const [h, , s] = token.split(".")
    const claims = Buffer.from(JSON.stringify({ sub: "1", exp: now + 999 })).toString("base64url")
    return `${h}.${claims}.${s}`
  }

  it.each([
    { name: "expiring exactly now", make: () => sign({ sub: "42", exp: now }) },
    { name: "already expired", make: () => sign({ sub: "42", exp: now - 60 }) },
    { name: "without exp", make: () => sign({ sub: "42" }) },
    { name: "with exp 0", make: () => sign({ sub: "42", exp: 0 }) },
    { name: "with a text exp", make: () => sign({ sub: "42", exp: String(now + 60) }) },
    { name: "with two parts", make: async () => (await sign({ exp: now + 60 })).split(".").slice(0, 2).join(".") },
    { name: "with four parts", make: async () => (await sign({ exp: now + 60 })) + ".x" },
    { name: "with tampered claims", make: async () => tamper(await sign({ sub: "42", exp: now + 60 })) },
    { name: "with a bad signature encoding", make: async () => (await sign({ exp: now + 60 })).replace(/\.[^.]+$/, ".@@@") },
    { name: "empty", make: async () => "" },
  ])("rejects a token $name", async ({ make }) => {
    expect(await vault.verifySignedSnapshot(await make(), pem)).toBeNull()
  })

  it.each([
    { name: "another key", key: () => otherPem },
    { name: "an empty key", key: () => "" },
    { name: "a key that does not import", key: () => "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----" },
  ])("rejects a good token checked with $name", async ({ key }) => {
    expect(await vault.verifySignedSnapshot(await sign({ sub: "42", exp: now + 60 }), key())).toBeNull()
  })

  it.each([
    { name: "numeric id 42 matches sub \"42\"", snapshot: { id: 42 }, claims: { sub: "42" }, trusted: true },
    { name: "both lacking the value compare equal", snapshot: { email: "a" }, claims: {}, trusted: true },
    { name: "a different id is not trusted", snapshot: { id: 43 }, claims: { sub: "42" }, trusted: false },
    { name: "a snapshot that is not an object", snapshot: "42", claims: { sub: "42" }, trusted: false },
  ])("restores the stored account only when $name", async ({ snapshot, claims, trusted }) => {
    const jwt = await sign({ ...claims, exp: now + 60 })
    await vault.saveVault({ token: "tok", device_id: "dev_1", entitlement_jwt: jwt, public_key_pem: pem, account_snapshot: snapshot })
    const restored = await vault.restoreSession()
    expect(restored.token).toBe("tok")
    expect(restored.device_id).toBe("dev_1")
    expect(restored.account).toEqual(trusted ? snapshot : null)
    expect(restored.entitlement).toMatchObject(claims)
  })

  it("restores the token but not the account when the entitlement has expired", async () => {
    const jwt = await sign({ sub: "42", exp: now - 1 })
    await vault.saveVault({ token: "tok", entitlement_jwt: jwt, public_key_pem: pem, account_snapshot: { id: 42 } })
    expect(await vault.restoreSession()).toMatchObject({ token: "tok", account: null, entitlement: null })
  })
})
