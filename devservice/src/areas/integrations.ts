// Alert channels of an app: a webhook, a Discord channel and a Telegram chat, which events they get and
// with which prefix; the live test, manual alerts, and the service's own events announced to them.
// integrations-delivery.ts does the sending.
import { accessFlags, can, onLogged, recordLog, requirePermission } from "../access.ts"
import { appRoute, publicRoute, type AppCall, type Area } from "../area.ts"
import { badRequest, HttpError } from "../http.ts"
import type { AppRecord, LogRecord, Store } from "../store.ts"
import { text, type Json } from "../values.ts"
import {
  alertPost, channelTitle, configuredChannels, maskTelegramToken, maskWebhookUrl, type AlertMessage, type ChannelName,
} from "./integrations-delivery.ts"

export interface IntegrationSettings {
  webhook_url: string
  discord_webhook_url: string
  telegram_bot_token: string
  telegram_chat_id: string
  bot_alert_prefix: string
  bot_alert_events: string[]
}

export interface EventOption {
  code: string
  label: string
  // Fixed by the service: a save neither ticks nor unticks it.
  locked: boolean
}

export const botEventOptions: readonly EventOption[] = [
  { code: "security_alert", label: "Security alerts (team access changes)", locked: true },
  { code: "approval_requested", label: "Approval requested", locked: true },
  { code: "key_generated", label: "Keys generated", locked: false },
  { code: "key_revoked", label: "Key revoked or paused", locked: false },
  { code: "order_paid", label: "Order paid", locked: false },
  { code: "order_failed", label: "Order failed", locked: false },
  { code: "order_chargeback", label: "Order charged back", locked: false },
  { code: "ticket_opened", label: "Support ticket opened", locked: false },
  { code: "release_published", label: "Release published", locked: false },
]

export const PREFIX_MAX = 24
const ADDRESS_MAX = 2048
const TITLE_MAX = 200
const MESSAGE_MAX = 2000
const METADATA_MAX = 25

const EDIT_REFUSED = "Editor access is required to change bot settings."
const SEND_REFUSED = "Editor access is required to send bot messages."

// ---- reading a save ------------------------------------------------------------------------------

function textMember(body: Json, member: string, label: string, stored: string): string {
  const value = body[member]
  if (value === undefined) return stored
  if (value === null) return ""
  if (typeof value !== "string") throw badRequest(`${label} must be text.`)
  return value.trim()
}

function isLoopbackHostname(hostname: string): boolean {
  return hostname === "127.0.0.1" || hostname === "localhost" || hostname === "[::1]"
}

// https anywhere; plain http only to this computer, for development receivers.
function webAddress(value: string, label: string): URL {
  let url: URL
  try {
    url = new URL(value)
  } catch {
    throw badRequest(`${label} must be a full address starting with https://.`)
  }
  const secure = url.protocol === "https:" || (url.protocol === "http:" && isLoopbackHostname(url.hostname))
  if (!secure) throw badRequest(`${label} must use https:// (http:// only for 127.0.0.1, localhost or [::1] while developing).`)
  if (value.length > ADDRESS_MAX) throw badRequest(`${label} can be at most ${ADDRESS_MAX} characters.`)
  if (url.username || url.password) throw badRequest(`${label} must not hold a user name or password.`)
  return url
}

// A credential the answers only show masked comes back unchanged when the caller sends the mask.
function secretMember(body: Json, member: string, label: string, stored: string, mask: (value: string) => string): string {
  const value = textMember(body, member, label, stored)
  return stored && value === mask(stored) ? stored : value
}

export function readEvents(value: unknown, stored: readonly string[]): string[] {
  if (value === undefined) return [...stored]
  if (!Array.isArray(value) || !value.every((code) => typeof code === "string")) {
    throw badRequest("Alert events must be a list of event codes.")
  }
  const options = new Map(botEventOptions.map((o) => [o.code, o]))
  const unknown = value.filter((code) => !options.has(code))
  if (unknown.length) {
    throw badRequest(`Unknown alert event: ${unknown.join(", ")}. Known events: ${botEventOptions.map((o) => o.code).join(", ")}.`)
  }
  const events: string[] = []
  for (const code of value as string[]) {
    if (events.includes(code)) continue
    if (options.get(code)!.locked && !stored.includes(code)) continue
    events.push(code)
  }
  // Locked events keep their state whatever the caller sent.
  for (const code of stored) if (options.get(code)?.locked && !events.includes(code)) events.push(code)
  return events
}

// The settings a save stores, or a 400 naming the first field that is wrong. Members left out keep
// their stored value.
export function readSettings(body: Json, stored: IntegrationSettings): IntegrationSettings {
  const webhook = secretMember(body, "webhook_url", "Webhook URL", stored.webhook_url, maskWebhookUrl)
  if (webhook && webhook !== stored.webhook_url) webAddress(webhook, "Webhook URL")

  const discord = secretMember(body, "discord_webhook_url", "Discord webhook URL", stored.discord_webhook_url, maskWebhookUrl)
  if (discord && discord !== stored.discord_webhook_url) {
    const url = webAddress(discord, "Discord webhook URL")
    if (!/^\/api\/webhooks\/\d+\/[A-Za-z0-9_-]+\/?$/.test(url.pathname)) {
      throw badRequest("Discord webhook URL must look like https://discord.com/api/webhooks/ID/TOKEN.")
    }
  }

  const token = secretMember(body, "telegram_bot_token", "Bot token", stored.telegram_bot_token, maskTelegramToken)
  if (token && token !== stored.telegram_bot_token && !/^\d{1,20}:[A-Za-z0-9_-]{10,100}$/.test(token)) {
    throw badRequest("Bot token must look like 123456789:AAE… (digits, a colon, then the token).")
  }
  const chat = textMember(body, "telegram_chat_id", "Chat ID", stored.telegram_chat_id)
  if (chat && !/^-?\d{1,20}$/.test(chat)) throw badRequest("Chat ID must be digits with an optional leading minus, like -1001234567890.")
  if (Boolean(token) !== Boolean(chat)) throw badRequest("Telegram needs both a bot token and a chat ID (or neither).")

  const prefix = textMember(body, "bot_alert_prefix", "Bot message prefix", stored.bot_alert_prefix)
  if (prefix.length > PREFIX_MAX) throw badRequest(`Bot message prefix can be at most ${PREFIX_MAX} characters.`)
  if (/[\u0000-\u001f\u007f]/.test(prefix)) throw badRequest("Bot message prefix must be one line of text.")

  return {
    webhook_url: webhook,
    discord_webhook_url: discord,
    telegram_bot_token: token,
    telegram_chat_id: chat,
    bot_alert_prefix: prefix,
    bot_alert_events: readEvents(body.bot_alert_events, stored.bot_alert_events),
  }
}

// What a stored record reads as, whatever an older state file left out.
export function storedSettings(app: AppRecord): IntegrationSettings {
  const raw = (app.integrations ?? {}) as Partial<IntegrationSettings>
  const textOf = (value: unknown) => (typeof value === "string" ? value : "")
  return {
    webhook_url: textOf(raw.webhook_url),
    discord_webhook_url: textOf(raw.discord_webhook_url),
    telegram_bot_token: textOf(raw.telegram_bot_token),
    telegram_chat_id: textOf(raw.telegram_chat_id),
    bot_alert_prefix: textOf(raw.bot_alert_prefix),
    bot_alert_events: Array.isArray(raw.bot_alert_events) ? raw.bot_alert_events.filter((c) => typeof c === "string") : [],
  }
}

// ---- the record ----------------------------------------------------------------------------------

function integrationsRecord({ app, access }: AppCall): Json {
  const flags = accessFlags(access)
  const settings = storedSettings(app)
  // The bot token and both webhook addresses are credentials (an address often carries a token):
  // never sent back whole, and only to people who may change the settings.
  const editor = can(access, "edit_app")
  settings.telegram_bot_token = editor ? maskTelegramToken(settings.telegram_bot_token) : ""
  settings.webhook_url = editor ? maskWebhookUrl(settings.webhook_url) : ""
  settings.discord_webhook_url = editor ? maskWebhookUrl(settings.discord_webhook_url) : ""
  const base = `/api/dashboard/v1/apps/${encodeURIComponent(app.id)}/integrations`
  return {
    app: {
      id: app.id, name: app.name, access_role: flags.access_role, access_label: flags.access_label,
      can_edit: flags.can_edit, is_owner: flags.is_owner,
    },
    integrations: { ...settings, bot_event_options: botEventOptions.map((o) => ({ ...o })) },
    bot_api: {
      test_endpoint: `${base}/test`,
      notify_endpoint: `${base}/notify`,
      sample_test_payload: { channel: "both", title: "Bot connection test", message: "Your Corvane bot connection is working." },
      sample_notify_payload: {
        channel: "both", event: "custom_alert", title: "Manual alert", message: "Something needs a look.",
        metadata: { customer: "demo", source: "backend" },
      },
    },
  }
}

function saveIntegrations(call: AppCall): Json {
  requirePermission(call, "edit_app", EDIT_REFUSED)
  call.app.integrations = readSettings(call.body, storedSettings(call.app))
  recordLog(call, { event: "integrations_update", category: "integrations", summary: "Updated the bot and alert settings", subject_type: "integrations", subject_key: call.app.id })
  return { ...integrationsRecord(call), message: "Bot settings saved." }
}

// ---- sending -------------------------------------------------------------------------------------

type ChannelChoice = "both" | "discord" | "telegram"

function readChoice(value: unknown): ChannelChoice {
  if (value === undefined || value === null || value === "") return "both"
  if (value === "both" || value === "discord" || value === "telegram") return value
  throw badRequest('Channel must be "both", "discord" or "telegram".')
}

// "both" reaches every configured channel, the webhook included; a single choice needs that channel.
function channelsFor(choice: ChannelChoice, settings: IntegrationSettings): ChannelName[] {
  const configured = configuredChannels(settings)
  if (choice === "both") {
    if (!configured.length) throw badRequest("Save a webhook, Discord or Telegram channel before sending.")
    return configured
  }
  if (!configured.includes(choice)) {
    throw badRequest(choice === "discord" ? "Save a Discord webhook URL before sending to Discord." : "Save a Telegram bot token and chat ID before sending to Telegram.")
  }
  return [choice]
}

function boundedText(value: unknown, label: string, max: number, required: boolean): string {
  if (value !== undefined && value !== null && typeof value !== "string") throw badRequest(`${label} must be text.`)
  const result = text(value)
  if (required && !result) throw badRequest(`${label} is required.`)
  if (result.length > max) throw badRequest(`${label} can be at most ${max} characters.`)
  return result
}

export function readMetadata(value: unknown): Record<string, string> {
  if (value === undefined || value === null) return {}
  if (typeof value !== "object" || Array.isArray(value)) throw badRequest("Metadata must be an object of key: value texts.")
  const entries = Object.entries(value as Json)
  if (entries.length > METADATA_MAX) throw badRequest(`Metadata can hold at most ${METADATA_MAX} entries.`)
  const metadata: Record<string, string> = {}
  for (const [key, inner] of entries) {
    if (!key.trim() || key.length > 100) throw badRequest("Metadata keys must be 1 to 100 characters.")
    if (typeof inner !== "string" && typeof inner !== "number" && typeof inner !== "boolean") {
      throw badRequest("Metadata values must be text, numbers or true/false.")
    }
    metadata[key.trim()] = String(inner).slice(0, 1000)
  }
  return metadata
}

function readEventName(value: unknown): string {
  const name = boundedText(value, "Event name", 64, false) || "custom_alert"
  if (!/^[A-Za-z0-9_.:-]+$/.test(name)) throw badRequest("Event name may hold only letters, digits, dots, colons, underscores and hyphens.")
  return name
}

// Sends to the chosen channels and waits for each one's first attempt (retries go on without the
// caller). `channels` names those that took the message; the message names those that did not.
async function sendNow(call: AppCall, choice: ChannelChoice, alert: AlertMessage, sent: string, notSent: string): Promise<Json> {
  const settings = storedSettings(call.app)
  const channels = channelsFor(choice, settings)
  const firsts = await Promise.all(alertPost(call.store).send(settings, channels, alert))
  const accepted = firsts.filter((f) => f.delivered)
  const failures = firsts
    .filter((f) => !f.delivered)
    .map((f) => `${channelTitle[f.channel]} failed: ${f.detail}${f.retrying ? ", retrying" : ""}.`)
  if (!accepted.length) throw new HttpError(502, [notSent, ...failures].join(" "))
  return {
    message: [sent, ...failures].join(" "),
    channels: Object.fromEntries(accepted.map((f) => [f.channel, "delivered"])),
  }
}

function alertOf(app: AppRecord, event: string, title: string, message: string, metadata: Record<string, string>): AlertMessage {
  return { app: { id: app.id, name: app.name }, event, title, message, prefix: storedSettings(app).bot_alert_prefix, metadata }
}

async function sendTest(call: AppCall): Promise<Json> {
  requirePermission(call, "edit_app", SEND_REFUSED)
  const choice = readChoice(call.body.channel)
  const title = boundedText(call.body.title, "Title", TITLE_MAX, true)
  const message = boundedText(call.body.message, "Message", MESSAGE_MAX, false)
  recordLog(call, { event: "bot_test", category: "integrations", summary: `Sent a live test (${choice})`, subject_type: "integrations", subject_key: call.app.id })
  return sendNow(call, choice, alertOf(call.app, "bot_test", title, message, {}), "Test message sent.", "The test message was not delivered.")
}

async function sendAlert(call: AppCall): Promise<Json> {
  requirePermission(call, "edit_app", SEND_REFUSED)
  const choice = readChoice(call.body.channel)
  const event = readEventName(call.body.event)
  const title = boundedText(call.body.title, "Title", TITLE_MAX, true)
  const message = boundedText(call.body.message, "Message", MESSAGE_MAX, false)
  const metadata = readMetadata(call.body.metadata)
  recordLog(call, { event: "bot_alert", category: "integrations", summary: `Sent a manual alert: ${event}`, subject_type: "integrations", subject_key: call.app.id })
  return sendNow(call, choice, alertOf(call.app, event, title, message, metadata), "Alert sent.", "The alert was not delivered.")
}

// ---- the service's own events ------------------------------------------------------------------

// Changes noted on an app's log that raise an alert, by log event.
export const loggedAlerts: Record<string, { code: string; title: string }> = {
  member_add: { code: "security_alert", title: "Team access changed" },
  member_join: { code: "security_alert", title: "Team access changed" },
  member_role_change: { code: "security_alert", title: "Team access changed" },
  member_remove: { code: "security_alert", title: "Team access changed" },
  approval_requested: { code: "approval_requested", title: "Approval requested" },
  key_generate: { code: "key_generated", title: "Keys generated" },
  key_revoke: { code: "key_revoked", title: "Key revoked" },
  key_pause: { code: "key_revoked", title: "Key paused" },
  order_mark_paid: { code: "order_paid", title: "Order paid" },
  order_mark_failed: { code: "order_failed", title: "Order failed" },
  order_chargeback: { code: "order_chargeback", title: "Order charged back" },
  release_publish: { code: "release_published", title: "Release published" },
}

// A licence key is a customer's credential: alerts name it by its first characters only.
function subjectText(entry: LogRecord): string {
  if (entry.subject_type === "key" && entry.subject_key.length > 10) return `${entry.subject_key.slice(0, 9)}…`
  return entry.subject_key
}

// Sends an event of the service to every configured channel of the app whose event is ticked,
// without waiting for the delivery.
export function announceEvent(store: Store, app: AppRecord, code: string, title: string, message: string, metadata: Record<string, string>): void {
  // A change tried out on a copy of the app (to refuse it before queueing it for approval) did not happen.
  if (!store.apps.includes(app)) return
  const settings = storedSettings(app)
  if (!settings.bot_alert_events.includes(code)) return
  const channels = configuredChannels(settings)
  if (!channels.length) return
  void alertPost(store).send(settings, channels, alertOf(app, code, title, message, { app: app.name, ...metadata }))
}

// Announces a change noted on the app's log, when it is one that raises an alert.
function announceLogged(store: Store, app: AppRecord, entry: LogRecord): void {
  const alert = loggedAlerts[entry.event]
  if (!alert) return
  const metadata: Record<string, string> = {}
  if (entry.subject_key) metadata[entry.subject_type || "subject"] = subjectText(entry)
  if (entry.actor_email) metadata.by = entry.actor_email
  announceEvent(store, app, alert.code, alert.title, entry.summary.replace(entry.subject_key, subjectText(entry)), metadata)
}

onLogged((actor, entry) => announceLogged(actor.store, actor.app, entry))

export const integrationsArea: Area = {
  name: "integrations",
  routes: [
    appRoute("GET", "/apps/:id/integrations", integrationsRecord),
    appRoute("POST", "/apps/:id/integrations", saveIntegrations),
    appRoute("POST", "/apps/:id/integrations/test", sendTest),
    appRoute("POST", "/apps/:id/integrations/notify", sendAlert),
  ],
  devRoutes: [
    publicRoute("GET", "/alerts/outbox", ({ store, query }) => ({ deliveries: alertPost(store).outbox(query.get("app_id")) })),
  ],
  blankApp: () => ({
    integrations: {
      webhook_url: "",
      discord_webhook_url: "",
      telegram_bot_token: "",
      telegram_chat_id: "",
      bot_alert_prefix: "",
      bot_alert_events: ["security_alert", "approval_requested"],
    },
  }),
  seedApp(app, fixture) {
    app.integrations = { ...app.integrations, ...fixture.integrations } as IntegrationSettings
  },
}
