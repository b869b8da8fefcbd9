// The page side of the session vault: one cached record for the life of the page, kept by the
// host when there is one and in page-local storage otherwise (the browser preview).
import { hostPresent, invokeHost } from "./host"
import { isPlainObject, nonEmptyText } from "./records"
import type { Account, RestoredSession, SessionVaultPayload } from "./types"

export const VAULT_STORAGE_KEY = "corvane.desktop.vault"
export const TOKEN_STORAGE_KEY = "corvane.desktop.token"

const TEXT_FIELDS = ["token", "device_id", "entitlement_jwt", "public_key_pem"] as const

let cached: SessionVaultPayload | null = null
let loadInFlight: Promise<SessionVaultPayload> | null = null
// Saves, clears and device-id creation run one after another, each starting from the record the
// previous one left; otherwise two responses landing together could each overwrite the other's fields.
let writeQueue: Promise<unknown> = Promise.resolve()
// Raised by every clear: an answer to a request sent before it belongs to a session that has ended.
let clears = 0

export function normalizeVault(value: unknown): SessionVaultPayload {
  const source = isPlainObject(value) ? value : {}
  const record = {} as SessionVaultPayload
  for (const field of TEXT_FIELDS) {
    const text = source[field]
    record[field] = typeof text === "string" ? text : ""
  }
  record.account_snapshot = source.account_snapshot ?? null
  return record
}

function serialized<T>(task: () => Promise<T>): Promise<T> {
  const run = writeQueue.then(task, task)
  writeQueue = run.catch(() => undefined)
  return run
}

function writeStorage(record: SessionVaultPayload): SessionVaultPayload {
  const { token, device_id, entitlement_jwt, public_key_pem, account_snapshot } = record
  localStorage.setItem(
    VAULT_STORAGE_KEY,
    JSON.stringify({ token, device_id, entitlement_jwt, public_key_pem, account_snapshot }),
  )
  if (token) localStorage.setItem(TOKEN_STORAGE_KEY, token)
  else localStorage.removeItem(TOKEN_STORAGE_KEY)
  cached = record
  return record
}

function readStorage(): SessionVaultPayload {
  const text = localStorage.getItem(VAULT_STORAGE_KEY)
  if (text !== null) {
    try {
      return normalizeVault(JSON.parse(text))
    } catch {
      // An unreadable record falls back to the bare token kept beside it.
    }
  }
  return normalizeVault({ token: localStorage.getItem(TOKEN_STORAGE_KEY) ?? "" })
}

async function readVault(): Promise<SessionVaultPayload> {
  if (hostPresent()) return normalizeVault(await invokeHost("load_session_vault"))
  return writeStorage(readStorage())
}

export function loadVault(): Promise<SessionVaultPayload> {
  if (cached) return Promise.resolve(cached)
  if (!loadInFlight) {
    loadInFlight = readVault()
      .then((record) => {
        cached = record
        return record
      })
      .finally(() => {
        loadInFlight = null
      })
  }
  return loadInFlight
}

function merge(current: SessionVaultPayload, partial: Partial<SessionVaultPayload>): SessionVaultPayload {
  const merged: Record<string, unknown> = { ...current }
  for (const field of TEXT_FIELDS) {
    if (field in partial) merged[field] = partial[field]
  }
  if ("account_snapshot" in partial) merged.account_snapshot = partial.account_snapshot
  return normalizeVault(merged)
}

async function writeNow(merged: SessionVaultPayload): Promise<SessionVaultPayload> {
  if (!hostPresent()) return writeStorage(merged)
  const stored = normalizeVault(await invokeHost("save_session_vault", { payload: merged }))
  cached = stored
  return stored
}

async function saveNow(partial: Partial<SessionVaultPayload>): Promise<SessionVaultPayload> {
  return writeNow(merge(await loadVault(), partial))
}

export function saveVault(partial: Partial<SessionVaultPayload>): Promise<SessionVaultPayload> {
  return serialized(() => saveNow(partial))
}

export function clearVault(preserveDeviceId = true): Promise<void> {
  clears++
  return serialized(async () => {
    if (hostPresent()) {
      cached = normalizeVault(await invokeHost("clear_session_vault", { preserveDeviceId }))
      return
    }
    const current = await loadVault()
    writeStorage(normalizeVault({ device_id: preserveDeviceId ? current.device_id : "" }))
  })
}

export function newDeviceId(): string {
  const bytes = new Uint8Array(16)
  const cryptoApi = globalThis.crypto
  if (cryptoApi && typeof cryptoApi.getRandomValues === "function") cryptoApi.getRandomValues(bytes)
  else for (let i = 0; i < bytes.length; i++) bytes[i] = Math.floor(Math.random() * 256)
  return "dev_" + Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("")
}

export async function ensureDeviceId(): Promise<string> {
  const current = await loadVault()
  if (current.device_id) return current.device_id
  // Checked again inside the queue so concurrent first requests agree on one id.
  return serialized(async () => {
    const latest = await loadVault()
    if (latest.device_id) return latest.device_id
    return (await saveNow({ device_id: newDeviceId() })).device_id
  })
}

// The session a request is sent under: the vault's token then, and how many clears had happened.
export interface SessionMark {
  token: string
  clears: number
}

export async function sessionMark(): Promise<SessionMark> {
  const { token } = await loadVault()
  return { token, clears }
}

function sameJson(a: unknown, b: unknown): boolean {
  if (a === b) return true
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false
  if (Array.isArray(a) !== Array.isArray(b)) return false
  const aKeys = Object.keys(a)
  const bKeys = Object.keys(b)
  if (aKeys.length !== bKeys.length) return false
  return aKeys.every((key) => key in b && sameJson((a as Record<string, unknown>)[key], (b as Record<string, unknown>)[key]))
}

function sameVault(a: SessionVaultPayload, b: SessionVaultPayload): boolean {
  return TEXT_FIELDS.every((field) => a[field] === b[field]) && sameJson(a.account_snapshot, b.account_snapshot)
}

// Stores the session material of a response body. With `sentUnder`, material from a request sent under
// a session that has since ended (signed out, refused, or replaced by another token) is dropped, so a
// late answer cannot put a signed-out user's details back on disk. Nothing is written when the merged
// record equals the stored one: most answers repeat the account the vault already holds.
export async function captureSession(body: unknown, sentUnder?: SessionMark): Promise<void> {
  if (!isPlainObject(body)) return
  const partial: Partial<SessionVaultPayload> = {}
  const token = nonEmptyText(body.token)
  if (token) partial.token = token
  const entitlement = nonEmptyText(body.entitlement)
  if (entitlement) partial.entitlement_jwt = entitlement
  const publicKey = isPlainObject(body.security) ? nonEmptyText(body.security.public_key_pem) : null
  if (publicKey) partial.public_key_pem = publicKey
  const deviceId = isPlainObject(body.session) ? nonEmptyText(body.session.device_id) : null
  if (deviceId) partial.device_id = deviceId
  if (isPlainObject(body.account)) partial.account_snapshot = body.account
  if (Object.keys(partial).length === 0) return
  if (sentUnder && sentUnder.clears !== clears) return
  await serialized(async () => {
    const current = await loadVault()
    if (sentUnder && (sentUnder.clears !== clears || sentUnder.token !== current.token)) return
    const merged = merge(current, partial)
    if (!sameVault(merged, current)) await writeNow(merged)
  })
}

function base64ToBytes(base64: string): Uint8Array<ArrayBuffer> {
  const binary = atob(base64)
  const bytes = new Uint8Array(binary.length)
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i)
  return bytes
}

function base64UrlToBytes(part: string): Uint8Array<ArrayBuffer> {
  const base64 = part.replace(/-/g, "+").replace(/_/g, "/")
  return base64ToBytes(base64 + "=".repeat((4 - (base64.length % 4)) % 4))
}

// Checks an RS256 entitlement token against the service's key; null on any problem, never throws.
export async function verifySignedSnapshot(token: string, publicKeyPem: string): Promise<Record<string, unknown> | null> {
  try {
    const subtle = globalThis.crypto?.subtle
    if (!token || !publicKeyPem || !subtle) return null
    const parts = token.split(".")
    if (parts.length !== 3) return null
    const der = publicKeyPem.replace(/-----(BEGIN|END) [A-Z ]*PUBLIC KEY-----/g, "").replace(/\s+/g, "")
    const key = await subtle.importKey(
      "spki",
      base64ToBytes(der),
      { name: "RSASSA-PKCS1-v1_5", hash: "SHA-256" },
      false,
      ["verify"],
    )
    const signed = new TextEncoder().encode(`${parts[0]}.${parts[1]}`)
    const valid = await subtle.verify("RSASSA-PKCS1-v1_5", key, base64UrlToBytes(parts[2]), signed)
    if (!valid) return null
    const claims: unknown = JSON.parse(new TextDecoder("utf-8", { fatal: true }).decode(base64UrlToBytes(parts[1])))
    if (!isPlainObject(claims)) return null
    const exp = claims.exp
    if (typeof exp !== "number" || exp === 0 || !(exp * 1000 > Date.now())) return null
    return claims
  } catch {
    return null
  }
}

function asText(value: unknown): string {
  return value === undefined || value === null ? "" : String(value)
}

export async function restoreSession(): Promise<RestoredSession> {
  const record = await loadVault()
  const claims =
    record.entitlement_jwt && record.public_key_pem
      ? await verifySignedSnapshot(record.entitlement_jwt, record.public_key_pem)
      : null
  const snapshot = record.account_snapshot
  const trusted = claims !== null && isPlainObject(snapshot) && asText(snapshot.id) === asText(claims.sub)
  return {
    token: record.token,
    device_id: record.device_id,
    account: trusted ? (snapshot as Account) : null,
    entitlement: claims,
  }
}
