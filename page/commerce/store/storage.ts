// The app's connection set in page-local storage, one entry per app, secrets protected at rest.
import {
  connectionStorageKey,
  emptyConnectionSet,
  normalizeConnection,
  secretFields,
  storeProviders,
  type ConnectionSet,
  type StoreConnection,
} from "./connections"
import { currentSecretBox, type SecretBox } from "./secrets"

export interface ConnectionStorageDeps {
  storage?: Storage | null
  secrets?: SecretBox
}

function pageStorage(deps: ConnectionStorageDeps): Storage | null {
  if (deps.storage !== undefined) return deps.storage
  try {
    return globalThis.localStorage ?? null
  } catch {
    // Storage can be switched off; the view then works on defaults.
    return null
  }
}

async function withSecrets(
  record: Record<string, unknown>,
  turn: (value: string) => Promise<string>,
): Promise<Record<string, unknown>> {
  const result = { ...record }
  for (const field of secretFields) {
    const value = record[field]
    if (typeof value === "string" && value !== "") result[field] = await turn(value)
  }
  return result
}

// Never fails: anything unreadable gives the default set, and the bad entry stays until the next save.
export async function loadConnections(appId: string, deps: ConnectionStorageDeps = {}): Promise<ConnectionSet> {
  const storage = pageStorage(deps)
  if (!appId || !storage) return emptyConnectionSet()
  try {
    const text = storage.getItem(connectionStorageKey(appId))
    if (!text) return emptyConnectionSet()
    const parsed: unknown = JSON.parse(text)
    if (parsed === null || typeof parsed !== "object" || Array.isArray(parsed)) return emptyConnectionSet()
    const secrets = deps.secrets ?? currentSecretBox()
    const set = emptyConnectionSet()
    for (const provider of storeProviders) {
      const member = (parsed as Record<string, unknown>)[provider]
      const record = member !== null && typeof member === "object" && !Array.isArray(member) ? (member as Record<string, unknown>) : {}
      set[provider] = normalizeConnection(await withSecrets(record, (value) => secrets.unprotect(value)))
    }
    return set
  } catch {
    return emptyConnectionSet()
  }
}

// Writes of one app's entry go one after another, so a slow protection of an older save can never
// land on top of a newer one.
const pending = new Map<string, Promise<unknown>>()

// Fails when a secret cannot be protected (nothing is written then: a secret is never stored in
// the clear) or when storage refuses the write.
export function saveConnections(appId: string, set: ConnectionSet, deps: ConnectionStorageDeps = {}): Promise<void> {
  if (!appId) return Promise.resolve()
  const key = connectionStorageKey(appId)
  const previous = pending.get(key) ?? Promise.resolve()
  const write = previous.catch(() => {}).then(async () => {
    const storage = pageStorage(deps)
    if (!storage) throw new Error("Page-local storage is not available.")
    const secrets = deps.secrets ?? currentSecretBox()
    const stored: Record<string, StoreConnection> = {}
    for (const provider of storeProviders) {
      stored[provider] = (await withSecrets({ ...normalizeConnection(set[provider]) }, (value) => secrets.protect(value))) as unknown as StoreConnection
    }
    storage.setItem(key, JSON.stringify(stored))
  })
  pending.set(key, write)
  void write.finally(() => {
    if (pending.get(key) === write) pending.delete(key)
  }).catch(() => {})
  return write
}
