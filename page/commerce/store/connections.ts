// Store connections: the credentials and notes for one payment provider that the user keeps on this
// computer, per app. Pure rules only; reading and writing page-local storage is in storage.ts.
import { prettyJson, titleCaseCode } from "../../foundation/format"
import type { Tone } from "../../foundation/types"

export const storeProviders = ["stripe", "paypal", "crypto"] as const
export type StoreProvider = (typeof storeProviders)[number]

export const providerLabels: Record<StoreProvider, string> = { stripe: "Stripe", paypal: "PayPal", crypto: "Crypto" }

export interface ProviderTexts {
  account: string
  public: string
  secret: string
  webhook: string
}

export const providerFieldLabels: Record<StoreProvider, ProviderTexts> = {
  stripe: { account: "Account label", public: "Publishable key", secret: "Secret key", webhook: "Webhook secret" },
  paypal: { account: "Merchant email or label", public: "Client ID", secret: "Client secret", webhook: "Webhook signature secret" },
  crypto: {
    account: "Wallet or processor label",
    public: "Receive address / account",
    secret: "API key / signer ref",
    webhook: "Callback secret",
  },
}

export const providerPlaceholders: Record<StoreProvider, ProviderTexts> = {
  stripe: { account: "Main account", public: "pk_test_51H...", secret: "sk_test_51H...", webhook: "whsec_..." },
  paypal: { account: "payments@example.com", public: "PayPal client ID", secret: "PayPal secret", webhook: "Webhook signature secret" },
  crypto: {
    account: "Treasury wallet",
    public: "Wallet address or gateway account",
    secret: "Exchange API key or signer ref",
    webhook: "Callback token or signature secret",
  },
}

export type ConnectionMode = "test" | "live"

// Members in this order: stored and copied text keep it.
export interface StoreConnection {
  enabled: boolean
  mode: ConnectionMode
  account_label: string
  public_key: string
  secret_key: string
  webhook_secret: string
  notes: string
  last_saved_at: string | null
}

export type ConnectionSet = Record<StoreProvider, StoreConnection>

// The two members that never reach page-local storage in the clear.
export const secretFields = ["secret_key", "webhook_secret"] as const

export const CONNECTION_STORAGE_PREFIX = "corvane.desktop.store.connections."

export function connectionStorageKey(appId: string): string {
  return CONNECTION_STORAGE_PREFIX + appId
}

export function emptyConnection(): StoreConnection {
  return {
    enabled: false,
    mode: "test",
    account_label: "",
    public_key: "",
    secret_key: "",
    webhook_secret: "",
    notes: "",
    last_saved_at: null,
  }
}

export function emptyConnectionSet(): ConnectionSet {
  return { stripe: emptyConnection(), paypal: emptyConnection(), crypto: emptyConnection() }
}

function textOr(value: unknown): string {
  return typeof value === "string" ? value : ""
}

export function normalizeConnection(value: unknown): StoreConnection {
  const stored = value !== null && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {}
  const enabled = stored.enabled
  return {
    enabled: enabled === true || (typeof enabled === "number" && enabled !== 0 && !Number.isNaN(enabled)) || (typeof enabled === "string" && enabled !== ""),
    mode: stored.mode === "live" ? "live" : "test",
    account_label: textOr(stored.account_label),
    public_key: textOr(stored.public_key),
    secret_key: textOr(stored.secret_key),
    webhook_secret: textOr(stored.webhook_secret),
    notes: textOr(stored.notes),
    last_saved_at: typeof stored.last_saved_at === "string" && stored.last_saved_at !== "" ? stored.last_saved_at : null,
  }
}

const isFilled = (text: string) => text.trim() !== ""

export function connectionHasContent(record: StoreConnection): boolean {
  return [record.account_label, record.public_key, record.secret_key, record.webhook_secret, record.notes].some(isFilled)
}

export function connectionIsReady(record: StoreConnection): boolean {
  return record.enabled && isFilled(record.public_key) && isFilled(record.secret_key)
}

// Clear has nothing to do for a record that is empty and was never saved.
export function canClearConnection(record: StoreConnection): boolean {
  return connectionHasContent(record) || record.last_saved_at !== null
}

export function readyCount(set: ConnectionSet): number {
  return storeProviders.filter((provider) => connectionIsReady(set[provider])).length
}

// The service's knowledge of one provider, read from the workspace-ops record.
export interface ProviderEntry {
  code: string
  label: string
  configured: boolean
  hosted: boolean
}

export function isStoreProvider(code: string): code is StoreProvider {
  return (storeProviders as readonly string[]).includes(code)
}

export interface ProviderStatus {
  summaryText: string
  cardText: string
  tone: Tone
}

// The first rule that holds decides. `record` is null for providers kept only by the service.
export function providerStatus(record: StoreConnection | null, entry: ProviderEntry | undefined): ProviderStatus {
  if (record && connectionIsReady(record)) return { summaryText: "Connected locally", cardText: "Connected locally", tone: "ok" }
  if (entry?.configured) return { summaryText: "Backend ready", cardText: "Backend ready", tone: "ok" }
  if (record && connectionHasContent(record)) return { summaryText: "Draft saved", cardText: "Draft saved", tone: "warn" }
  return { summaryText: "Needs setup", cardText: "Not connected", tone: "error" }
}

export interface StatusCard {
  code: string
  label: string
  statusText: string
  tone: Tone
  hostedLabel: "Hosted" | "Manual"
  // Only the built-in providers have a local record, hence a mode.
  modeLabel: string | null
  note: string
}

// The service's providers in its order, then the built-in ones it lacks.
export function statusCards(providers: ProviderEntry[], set: ConnectionSet): StatusCard[] {
  const listed = new Set(providers.map((entry) => entry.code))
  const missing = storeProviders
    .filter((code) => !listed.has(code))
    .map((code): ProviderEntry => ({ code, label: providerLabels[code], configured: false, hosted: code !== "crypto" }))
  return [...providers, ...missing].map((entry) => {
    const record = isStoreProvider(entry.code) ? set[entry.code] : null
    const status = providerStatus(record, entry)
    const ready = record !== null && connectionIsReady(record)
    return {
      code: entry.code,
      label: entry.label || titleCaseCode(entry.code),
      statusText: status.summaryText,
      tone: status.tone,
      hostedLabel: entry.hosted ? "Hosted" : "Manual",
      modeLabel: record ? titleCaseCode(record.mode) : null,
      note: ready
        ? "Desktop connection data is saved for this provider."
        : entry.configured
          ? "This provider already has backend configuration."
          : entry.hosted
            ? "Set it up below and keep checkout work inside the app."
            : "Connection details are still missing.",
    }
  })
}

// The whole set with `provider` stamped as saved now; the other records keep their content and stamps.
export function withSaved(set: ConnectionSet, provider: StoreProvider, now: Date): ConnectionSet {
  return { ...set, [provider]: { ...set[provider], last_saved_at: now.toISOString() } }
}

export function withCleared(set: ConnectionSet, provider: StoreProvider): ConnectionSet {
  return { ...set, [provider]: emptyConnection() }
}

// "provider" first, then the record's members in record order, secrets in clear.
export function connectionJson(provider: StoreProvider, record: StoreConnection): string {
  return prettyJson({ provider, ...normalizeConnection(record) })
}

export function lastSavedNote(record: StoreConnection): string {
  return record.last_saved_at !== null ? `Last saved locally: ${record.last_saved_at}` : "No local connection data saved yet."
}
