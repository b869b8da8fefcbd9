// Protection of the connections' secret fields at rest. Inside the desktop program the host seals
// them with the same per-user protection as the vault token; in the browser preview they are sealed
// with AES-GCM under a non-extractable key that never leaves the browser's IndexedDB. Each stored
// form starts with its own prefix, so a plain text value (written before protection existed) is
// told apart and read unchanged.
import { findHostBridge, invokeHost } from "../../foundation/host"

export const HOST_PREFIX = "corvane-protected:host:"
export const BROWSER_PREFIX = "corvane-protected:browser:"

export interface SecretBox {
  // "" stays ""; fails (with the host's text or an Error) when the secret cannot be protected.
  protect(plain: string): Promise<string>
  // A plain value comes back unchanged; a protected value that cannot be recovered gives "".
  unprotect(stored: string): Promise<string>
}

// Where the browser preview keeps its key. `load` answers null when there is none yet; `create`
// stores a new key unless another tab was first, and answers the key that is stored.
export interface BrowserKeyStore {
  load(): Promise<CryptoKey | null>
  create(): Promise<CryptoKey>
}

const IV_BYTES = 12

function toBase64(bytes: Uint8Array): string {
  let binary = ""
  for (const byte of bytes) binary += String.fromCharCode(byte)
  return btoa(binary)
}

function fromBase64(text: string): Uint8Array<ArrayBuffer> {
  const binary = atob(text)
  const bytes = new Uint8Array(new ArrayBuffer(binary.length))
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i)
  return bytes
}

function subtle(): SubtleCrypto {
  const api = globalThis.crypto?.subtle
  if (!api) throw new Error("This browser cannot protect secrets (Web Crypto is unavailable).")
  return api
}

export function newBrowserKey(): Promise<CryptoKey> {
  return subtle().generateKey({ name: "AES-GCM", length: 256 }, false, ["encrypt", "decrypt"]) as Promise<CryptoKey>
}

export function browserSecretBox(keys: BrowserKeyStore): SecretBox {
  return {
    async protect(plain) {
      if (plain === "") return ""
      const key = (await keys.load()) ?? (await keys.create())
      const iv = globalThis.crypto.getRandomValues(new Uint8Array(IV_BYTES))
      const sealed = new Uint8Array(await subtle().encrypt({ name: "AES-GCM", iv }, key, new TextEncoder().encode(plain)))
      const joined = new Uint8Array(iv.length + sealed.length)
      joined.set(iv)
      joined.set(sealed, iv.length)
      return BROWSER_PREFIX + toBase64(joined)
    },
    async unprotect(stored) {
      if (!stored.startsWith(BROWSER_PREFIX)) return stored.startsWith(HOST_PREFIX) ? "" : stored
      try {
        const key = await keys.load()
        if (!key) return ""
        const bytes = fromBase64(stored.slice(BROWSER_PREFIX.length))
        if (bytes.length <= IV_BYTES) return ""
        const plain = await subtle().decrypt({ name: "AES-GCM", iv: bytes.subarray(0, IV_BYTES) }, key, bytes.subarray(IV_BYTES))
        return new TextDecoder("utf-8", { fatal: true }).decode(plain)
      } catch {
        return ""
      }
    },
  }
}

export function hostSecretBox(): SecretBox {
  return {
    async protect(plain) {
      if (plain === "") return ""
      const sealed = await invokeHost<unknown>("protect_secret", { text: plain })
      if (typeof sealed !== "string" || sealed === "") throw new Error("The host did not protect the secret.")
      return HOST_PREFIX + sealed
    },
    async unprotect(stored) {
      if (!stored.startsWith(HOST_PREFIX)) return stored.startsWith(BROWSER_PREFIX) ? "" : stored
      try {
        const plain = await invokeHost<unknown>("unprotect_secret", { text: stored.slice(HOST_PREFIX.length) })
        return typeof plain === "string" ? plain : ""
      } catch {
        return ""
      }
    },
  }
}

// ---- the browser preview's key in IndexedDB ---------------------------------------------------------

const DB_NAME = "corvane.desktop.secrets"
const STORE = "keys"
const KEY_NAME = "store-connections"

function request<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result)
    req.onerror = () => reject(req.error)
  })
}

function openDatabase(): Promise<IDBDatabase> {
  const factory = globalThis.indexedDB
  if (!factory) return Promise.reject(new Error("This browser cannot protect secrets (IndexedDB is unavailable)."))
  const open = factory.open(DB_NAME, 1)
  open.onupgradeneeded = () => {
    if (!open.result.objectStoreNames.contains(STORE)) open.result.createObjectStore(STORE)
  }
  return request(open)
}

async function withStore<T>(mode: IDBTransactionMode, work: (store: IDBObjectStore) => Promise<T>): Promise<T> {
  const db = await openDatabase()
  try {
    return await work(db.transaction(STORE, mode).objectStore(STORE))
  } finally {
    db.close()
  }
}

export const indexedDbKeyStore: BrowserKeyStore = {
  load: () =>
    withStore("readonly", async (store) => {
      const key = await request(store.get(KEY_NAME))
      return key instanceof CryptoKey ? key : null
    }),
  async create() {
    const fresh = await newBrowserKey()
    try {
      // add() never replaces: when another tab stored a key first, this fails and theirs is used.
      await withStore("readwrite", (store) => request(store.add(fresh, KEY_NAME)))
    } catch {
      // fall through to read whichever key is stored
    }
    const stored = await indexedDbKeyStore.load()
    if (!stored) throw new Error("This browser cannot protect secrets (the key could not be stored).")
    return stored
  },
}

// Decided on every call, like the vault client: the host's bridge appears before the page runs.
export function currentSecretBox(): SecretBox {
  return findHostBridge() ? hostSecretBox() : browserSecretBox(indexedDbKeyStore)
}
