// The bots view's records and rules: the integrations record as read from the service, the channel
// settings and the bodies sent back, event chip toggling, and the notice of a live test.
import { readApp } from "../../foundation/apps"
import { prettyJson } from "../../foundation/format"
import { asRecord, isPlainObject, listOf, nonEmptyText, textOr } from "../../foundation/records"
import type { AppRecord } from "../../foundation/views"

export interface EventOption {
  code: string
  label: string
  locked: boolean
}

// The six members every Save sends, in this order.
export interface ChannelSettings {
  webhook_url: string
  discord_webhook_url: string
  telegram_bot_token: string
  telegram_chat_id: string
  bot_alert_prefix: string
  bot_alert_events: string[]
}

export interface BotApi {
  test_endpoint: string
  notify_endpoint: string
  sample_test_payload: Record<string, unknown>
  sample_notify_payload: Record<string, unknown>
}

export interface IntegrationsRecord {
  app: AppRecord | null
  settings: ChannelSettings
  options: EventOption[]
  botApi: BotApi
}

export type ChannelChoice = "both" | "discord" | "telegram"

export const channelChoices: { value: ChannelChoice; label: string }[] = [
  { value: "both", label: "Discord + Telegram" },
  { value: "discord", label: "Discord only" },
  { value: "telegram", label: "Telegram only" },
]

export type SavingCard = "webhook" | "discord" | "telegram" | "alerts"

export interface TestFields {
  channel: ChannelChoice
  title: string
  message: string
}

export interface AlertFields {
  channel: ChannelChoice
  event: string
  title: string
  message: string
  metadata: string
}

export const defaultTest: TestFields = {
  channel: "both",
  title: "Bot connection test",
  message: "Your Corvane bot connection is working.",
}

export const defaultAlert: AlertFields = {
  channel: "both",
  event: "custom_alert",
  title: "Manual alert",
  message: "This alert was sent from the desktop app.",
  metadata: prettyJson({ customer: "demo", source: "desktop" }),
}

export const emptySettings: ChannelSettings = {
  webhook_url: "",
  discord_webhook_url: "",
  telegram_bot_token: "",
  telegram_chat_id: "",
  bot_alert_prefix: "",
  bot_alert_events: [],
}

function readOption(value: unknown): EventOption | null {
  const entry = asRecord(value)
  const code = nonEmptyText(entry.code)
  if (!code) return null
  return { code, label: textOr(entry.label, code), locked: entry.locked === true }
}

export function integrationsFrom(body: unknown): IntegrationsRecord {
  const record = asRecord(body)
  const integrations = asRecord(record.integrations)
  const api = asRecord(record.bot_api)
  const settings: ChannelSettings = {
    webhook_url: textOr(integrations.webhook_url, ""),
    discord_webhook_url: textOr(integrations.discord_webhook_url, ""),
    telegram_bot_token: textOr(integrations.telegram_bot_token, ""),
    telegram_chat_id: textOr(integrations.telegram_chat_id, ""),
    bot_alert_prefix: textOr(integrations.bot_alert_prefix, ""),
    bot_alert_events: listOf(integrations.bot_alert_events, (code) => (typeof code === "string" ? code : null)),
  }
  return {
    app: readApp(record.app),
    settings,
    options: listOf(integrations.bot_event_options, readOption),
    botApi: {
      test_endpoint: textOr(api.test_endpoint, ""),
      notify_endpoint: textOr(api.notify_endpoint, ""),
      sample_test_payload: asRecord(api.sample_test_payload),
      sample_notify_payload: asRecord(api.sample_notify_payload),
    },
  }
}

// Every Save sends all six members with what every card holds now.
export function saveBody(settings: ChannelSettings): ChannelSettings {
  return {
    webhook_url: settings.webhook_url,
    discord_webhook_url: settings.discord_webhook_url,
    telegram_bot_token: settings.telegram_bot_token,
    telegram_chat_id: settings.telegram_chat_id,
    bot_alert_prefix: settings.bot_alert_prefix,
    bot_alert_events: [...settings.bot_alert_events],
  }
}

// A ticked code leaves the list; an unticked one joins at its end. Locked options, and every option
// for a read-only user, stay as they are.
export function toggleEvent(events: readonly string[], option: EventOption, readOnly: boolean): string[] {
  if (option.locked || readOnly) return [...events]
  return events.includes(option.code) ? events.filter((code) => code !== option.code) : [...events, option.code]
}

// The selection after the list (re)loads: kept while its app is listed, else the first app, else none.
export function nextSelection(apps: readonly AppRecord[], selected: string): string {
  if (apps.some((app) => app.id === selected)) return selected
  return apps[0]?.id ?? ""
}

// The app the right column shows: the record's, else the list entry of the selection.
export function shownApp(record: IntegrationsRecord | null, apps: readonly AppRecord[], selected: string): AppRecord | null {
  return record?.app ?? apps.find((app) => app.id === selected) ?? null
}

// "Test message sent. (discord, telegram)": the service's text, then the channels that took it.
export function testNotice(reply: unknown): string {
  const body = asRecord(reply)
  const message = nonEmptyText(body.message) ?? "Test message sent."
  if (!isPlainObject(body.channels)) return message
  return `${message} (${Object.keys(body.channels).join(", ")})`
}
