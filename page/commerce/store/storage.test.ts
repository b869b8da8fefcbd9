import { describe, expect, it } from "vitest"
import { connectionStorageKey, emptyConnection, emptyConnectionSet, type ConnectionSet } from "./connections"
import { BROWSER_PREFIX, HOST_PREFIX, browserSecretBox, newBrowserKey, type BrowserKeyStore, type SecretBox } from "./secrets"
import { loadConnections, saveConnections } from "./storage"

class MemoryStorage implements Storage {
  items = new Map<string, string>()
  refuse = false
  get length() {
    return this.items.size
  }
  clear() {
    this.items.clear()
  }
  getItem(key: string) {
    return this.items.get(key) ?? null
  }
  key(index: number) {
    return [...this.items.keys()][index] ?? null
  }
  removeItem(key: string) {
    this.items.delete(key)
  }
  setItem(key: string, value: string) {
    if (this.refuse) throw new Error("QuotaExceededError")
    this.items.set(key, value)
  }
}

function memoryKeys(): BrowserKeyStore & { key: CryptoKey | null } {
  const keys = {
    key: null as CryptoKey | null,
    load: async () => keys.key,
    create: async () => (keys.key ??= await newBrowserKey()),
  }
  return keys
}

const withSecrets = (): ConnectionSet => ({
  ...emptyConnectionSet(),
  stripe: { ...emptyConnection(), enabled: true, public_key: "pk_test_1", secret_key: "sk_live_SECRET", webhook_secret: "whsec_HOOK" },
  paypal: { ...emptyConnection(), notes: "draft", secret_key: "" },
})

describe("browser secret box", () => {
  it("round-trips under its key, and gives empty text for anything it cannot open", async () => {
    const keys = memoryKeys()
    const box = browserSecretBox(keys)
    const sealed = await box.protect("sk_live_ünïcode")
    expect(sealed.startsWith(BROWSER_PREFIX)).toBe(true)
    expect(sealed).not.toContain("sk_live")
    expect(await box.unprotect(sealed)).toBe("sk_live_ünïcode")
    expect(await box.protect("")).toBe("")

    const other = browserSecretBox(memoryKeys())
    await other.protect("make a key")
    const damaged = sealed.slice(0, -4) + (sealed.endsWith("AAAA") ? "BBBB" : "AAAA")
    for (const [name, value, reader] of [
      ["another key", sealed, other],
      ["no key at all", sealed, browserSecretBox(memoryKeys())],
      ["damaged text", damaged, box],
      ["not base64", BROWSER_PREFIX + "%%%", box],
      ["too short", BROWSER_PREFIX + "AAAA", box],
      ["the host's form", HOST_PREFIX + "abc", box],
    ] as const) {
      expect(await reader.unprotect(value), name).toBe("")
    }
    expect(await box.unprotect("sk_plain_old")).toBe("sk_plain_old")
  })

  it("seals the same text differently each time", async () => {
    const box = browserSecretBox(memoryKeys())
    expect(await box.protect("same")).not.toBe(await box.protect("same"))
  })
})

describe("loadConnections and saveConnections", () => {
  it("stores no secret in the clear and reads it back", async () => {
    const storage = new MemoryStorage()
    const secrets = browserSecretBox(memoryKeys())
    await saveConnections("app_1", withSecrets(), { storage, secrets })
    const text = storage.getItem(connectionStorageKey("app_1"))!
    expect(text).not.toContain("SECRET")
    expect(text).not.toContain("HOOK")
    const stored = JSON.parse(text)
    expect(Object.keys(stored)).toEqual(["stripe", "paypal", "crypto"])
    expect(stored.stripe.public_key).toBe("pk_test_1")
    expect(stored.stripe.secret_key.startsWith(BROWSER_PREFIX)).toBe(true)
    expect(stored.paypal.secret_key).toBe("")
    expect(await loadConnections("app_1", { storage, secrets })).toEqual(withSecrets())
  })

  it("reads plain secrets written earlier and protects them at the next save", async () => {
    const storage = new MemoryStorage()
    const secrets = browserSecretBox(memoryKeys())
    storage.setItem(connectionStorageKey("app_1"), JSON.stringify({ stripe: { enabled: 1, secret_key: "sk_plain", webhook_secret: "wh_plain" } }))
    const set = await loadConnections("app_1", { storage, secrets })
    expect(set.stripe).toEqual({ ...emptyConnection(), enabled: true, secret_key: "sk_plain", webhook_secret: "wh_plain" })
    await saveConnections("app_1", set, { storage, secrets })
    expect(storage.getItem(connectionStorageKey("app_1"))).not.toMatch(/sk_plain|wh_plain/)
  })

  it.each([
    ["no entry", undefined],
    ["empty entry", ""],
    ["bad JSON", "{stripe"],
    ["a list", "[1,2]"],
    ["null", "null"],
  ])("gives the default set for %s", async (_name, entry) => {
    const storage = new MemoryStorage()
    if (entry !== undefined) storage.items.set(connectionStorageKey("app_1"), entry)
    expect(await loadConnections("app_1", { storage, secrets: browserSecretBox(memoryKeys()) })).toEqual(emptyConnectionSet())
    expect(storage.items.get(connectionStorageKey("app_1"))).toBe(entry)
  })

  it("reads a secret it cannot recover as empty and keeps the rest", async () => {
    const storage = new MemoryStorage()
    const writer = browserSecretBox(memoryKeys())
    await saveConnections("app_1", withSecrets(), { storage, secrets: writer })
    const set = await loadConnections("app_1", { storage, secrets: browserSecretBox(memoryKeys()) })
    expect(set.stripe).toMatchObject({ public_key: "pk_test_1", secret_key: "", webhook_secret: "" })
  })

  it("keeps apps apart and ignores an empty app id", async () => {
    const storage = new MemoryStorage()
    const secrets = browserSecretBox(memoryKeys())
    await saveConnections("app_1", withSecrets(), { storage, secrets })
    await saveConnections("", withSecrets(), { storage, secrets })
    expect([...storage.items.keys()]).toEqual(["corvane.desktop.store.connections.app_1"])
    expect(await loadConnections("app_2", { storage, secrets })).toEqual(emptyConnectionSet())
    expect(await loadConnections("", { storage, secrets })).toEqual(emptyConnectionSet())
    expect(await loadConnections("app_1", { storage: null, secrets })).toEqual(emptyConnectionSet())
  })

  it("writes nothing when a secret cannot be protected, and fails", async () => {
    const storage = new MemoryStorage()
    const refusing: SecretBox = { protect: () => Promise.reject("no protection"), unprotect: async (v) => v }
    await expect(saveConnections("app_1", withSecrets(), { storage, secrets: refusing })).rejects.toBe("no protection")
    expect(storage.items.size).toBe(0)
    storage.refuse = true
    await expect(saveConnections("app_1", withSecrets(), { storage, secrets: browserSecretBox(memoryKeys()) })).rejects.toThrow()
  })

  it("lands overlapping saves in the order they were made", async () => {
    const storage = new MemoryStorage()
    let first = true
    const slowFirst: SecretBox = {
      protect: async (plain) => {
        if (first) {
          first = false
          await new Promise((resolve) => setTimeout(resolve, 20))
        }
        return HOST_PREFIX + plain.length
      },
      unprotect: async (v) => v,
    }
    const older = { ...emptyConnectionSet(), stripe: { ...emptyConnection(), secret_key: "old", notes: "older" } }
    const newer = { ...emptyConnectionSet(), stripe: { ...emptyConnection(), secret_key: "newer", notes: "newer" } }
    await Promise.all([saveConnections("app_1", older, { storage, secrets: slowFirst }), saveConnections("app_1", newer, { storage, secrets: slowFirst })])
    expect(JSON.parse(storage.getItem(connectionStorageKey("app_1"))!).stripe.notes).toBe("newer")
  })
})
