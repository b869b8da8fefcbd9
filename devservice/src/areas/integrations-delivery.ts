// Delivery of alerts to the three channels: a generic webhook (JSON signed with HMAC-SHA256), a Discord
// webhook and a Telegram bot, in the shapes of their public HTTP APIs. Every attempt goes into an
// outbox the development endpoint shows. Deliveries run beside the request that caused them: a
// request waits at most for the first attempt (live test, manual alert), never for the retries.
import { createHmac, randomBytes } from "node:crypto"
import { newId } from "../security.ts"
import type { Store } from "../store.ts"
import { stamp } from "../values.ts"
import { postOnce, PostTimeout, RefusedReceiver, systemResolver, type Resolver } from "./integrations-network.ts"

export type ChannelName = "webhook" | "discord" | "telegram"

// The configured channels of one app.
export interface ChannelTargets {
  webhook_url: string
  discord_webhook_url: string
  telegram_bot_token: string
  telegram_chat_id: string
}

export interface AlertMessage {
  app: { id: string; name: string }
  // An alert event code ("key_revoked"), "bot_test", or the name given to a manual alert.
  event: string
  title: string
  message: string
  prefix: string
  metadata: Record<string, string>
}

export interface DeliverySettings {
  // Key of the webhook's X-Corvane-Signature header.
  webhookSecret: string
  // Where Discord and Telegram are reached; Discord webhook addresses on Discord's own hosts are sent here.
  discordBase: string
  telegramBase: string
  timeoutMs: number
  // Attempts per delivery, the first included.
  maxAttempts: number
  // Wait before the second attempt; doubled before each further one.
  backoffMs: number
  // Longest wait between attempts, also when a channel asks for a longer one (Retry-After).
  maxBackoffMs: number
  // Receivers on this computer or a private network are refused unless this is set (--allow-local-receivers).
  allowLocalReceivers: boolean
  // Turns receiver host names into addresses; every address is checked before the connection.
  resolve: Resolver
  // The service's log: refused receivers are named there, never to the caller.
  log: (line: string) => void
}

export const defaultDeliverySettings = (): DeliverySettings => ({
  // Set with --webhook-secret or CORVANE_WEBHOOK_SECRET to verify signatures; otherwise a fresh key per run.
  webhookSecret: randomBytes(32).toString("hex"),
  discordBase: "https://discord.com",
  telegramBase: "https://api.telegram.org",
  timeoutMs: 5000,
  maxAttempts: 4,
  backoffMs: 500,
  maxBackoffMs: 30_000,
  allowLocalReceivers: false,
  resolve: systemResolver,
  log: () => {},
})

export interface AttemptRecord {
  at: string
  // The HTTP status, or null when no answer came (time-out, refused connection).
  status: number | null
  outcome: "delivered" | "retry" | "failed"
  // For whoever runs the service: the status, or why no answer came. Never text from the receiver.
  detail: string
  duration_ms: number
}

export interface OutboxEntry {
  id: string
  app_id: string
  channel: ChannelName
  event: string
  title: string
  // Where it goes, with credentials masked.
  target: string
  // The body as sent (the webhook's signature covers exactly these bytes).
  body: string
  state: "pending" | "retrying" | "delivered" | "failed"
  attempts: AttemptRecord[]
  created_at: string
}

// What the caller learns from the first attempt of one channel.
export interface FirstAttempt {
  channel: ChannelName
  delivered: boolean
  // Whether later attempts follow.
  retrying: boolean
  // "HTTP 503", or "no answer" whatever kept the answer away: the caller learns nothing about the
  // receiver's network beyond its status.
  detail: string
}

const OUTBOX_LIMIT = 500
const DISCORD_HOSTS = new Set(["discord.com", "discordapp.com", "ptb.discord.com", "canary.discord.com"])

export const channelTitle: Record<ChannelName, string> = { webhook: "Webhook", discord: "Discord", telegram: "Telegram" }

export function signBody(secret: string, body: string): string {
  return `sha256=${createHmac("sha256", secret).update(body, "utf8").digest("hex")}`
}

export function prefixed(prefix: string, title: string): string {
  return prefix ? `[${prefix}] ${title}` : title
}

const cut = (value: string, max: number) => (value.length > max ? `${value.slice(0, max - 1)}…` : value)

// The secret part of a Telegram token or a webhook address, shown only by its first characters.
export function maskTail(visible: string, secret: string): string {
  if (!secret) return visible
  return `${visible}${secret.slice(0, Math.min(4, Math.floor(secret.length / 3)))}…`
}

export function maskTelegramToken(token: string): string {
  if (!token) return ""
  const colon = token.indexOf(":")
  return colon < 0 ? maskTail("", token) : maskTail(token.slice(0, colon + 1), token.slice(colon + 1))
}

// A webhook address (Discord's or any other) often carries its token in the last path segment or the
// query: the origin and the path up to that segment stay, the rest is cut after its first characters.
export function maskWebhookUrl(address: string): string {
  if (!address) return ""
  let url: URL
  try {
    url = new URL(address)
  } catch {
    return "…"
  }
  const parts = url.pathname.split("/").filter(Boolean)
  const last = parts.pop() ?? ""
  const head = `${url.origin}/${parts.map((p) => `${p}/`).join("")}`
  return last ? maskTail(head, last) : `${head}…`
}

interface Request {
  url: string
  target: string
  body: string
  headers: Record<string, string>
  // Reads a 2xx answer's body for the channel's own failure signal (Telegram's `ok: false`).
  accepted?: (text: string) => string | null
}

function metadataLines(metadata: Record<string, string>): string[] {
  return Object.entries(metadata).map(([key, value]) => `${key}: ${value}`)
}

export function webhookRequest(url: string, alert: AlertMessage, deliveryId: string, secret: string, sentAt: string): Request {
  const body = JSON.stringify({
    id: deliveryId,
    event: alert.event,
    app: alert.app,
    prefix: alert.prefix,
    title: alert.title,
    text: prefixed(alert.prefix, alert.title),
    message: alert.message,
    metadata: alert.metadata,
    sent_at: sentAt,
  })
  return {
    url,
    target: maskWebhookUrl(url),
    body,
    headers: {
      "Content-Type": "application/json",
      "User-Agent": "Corvane-Alerts/1",
      "X-Corvane-Event": alert.event,
      "X-Corvane-Delivery": deliveryId,
      "X-Corvane-Signature": signBody(secret, body),
    },
  }
}

// Discord's "execute webhook": `content` plus one embed; mentions are switched off so an alert's text
// can never ping a whole server.
export function discordRequest(address: string, alert: AlertMessage, base: string, sentAt: string): Request {
  const parsed = new URL(address)
  const url = DISCORD_HOSTS.has(parsed.hostname.toLowerCase())
    ? `${base.replace(/\/+$/, "")}${parsed.pathname}${parsed.search}`
    : address
  const fields = Object.entries(alert.metadata).slice(0, 25).map(([name, value]) => ({
    name: cut(name, 256), value: cut(value, 1024), inline: true,
  }))
  const body = JSON.stringify({
    username: "Corvane",
    content: cut(prefixed(alert.prefix, alert.title), 2000),
    embeds: [{
      title: cut(alert.title, 256),
      description: cut(alert.message, 4096),
      fields,
      footer: { text: cut(`${alert.app.name} · ${alert.event}`, 2048) },
      timestamp: sentAt,
    }],
    allowed_mentions: { parse: [] },
  })
  return {
    url,
    target: maskWebhookUrl(url),
    body,
    headers: { "Content-Type": "application/json", "User-Agent": "Corvane-Alerts/1" },
  }
}

// Telegram's Bot API sendMessage, as plain text (no parse mode, so nothing in an alert needs escaping).
export function telegramRequest(token: string, chatId: string, alert: AlertMessage, base: string): Request {
  const text = [prefixed(alert.prefix, alert.title), alert.message, ...metadataLines(alert.metadata)].filter(Boolean).join("\n")
  const root = base.replace(/\/+$/, "")
  return {
    url: `${root}/bot${token}/sendMessage`,
    target: `${root}/bot${maskTelegramToken(token)}/sendMessage`,
    body: JSON.stringify({ chat_id: chatId, text: cut(text, 4096), disable_web_page_preview: true }),
    headers: { "Content-Type": "application/json", "User-Agent": "Corvane-Alerts/1" },
    accepted(answer) {
      try {
        const parsed = JSON.parse(answer) as { ok?: unknown }
        if (parsed && parsed.ok === false) return "Telegram refused the message"
      } catch {
        // a 2xx answer that is not JSON still means the message was taken
      }
      return null
    },
  }
}

// The channels an app has configured, in their fixed order.
export function configuredChannels(targets: ChannelTargets): ChannelName[] {
  const channels: ChannelName[] = []
  if (targets.webhook_url) channels.push("webhook")
  if (targets.discord_webhook_url) channels.push("discord")
  if (targets.telegram_bot_token && targets.telegram_chat_id) channels.push("telegram")
  return channels
}

const sleep = (ms: number) =>
  new Promise<void>((ok) => {
    // A pending retry never keeps the process alive on its own.
    setTimeout(ok, ms).unref()
  })

function retryAfterMs(header: string | null): number | null {
  if (!header) return null
  const seconds = Number(header)
  return Number.isFinite(seconds) && seconds >= 0 ? seconds * 1000 : null
}

export class AlertPost {
  settings: DeliverySettings
  #outbox: OutboxEntry[] = []
  #running = new Set<Promise<void>>()

  constructor(settings: Partial<DeliverySettings> = {}) {
    this.settings = { ...defaultDeliverySettings(), ...settings }
  }

  outbox(appId?: string | null): OutboxEntry[] {
    return this.#outbox.filter((e) => !appId || e.app_id === appId).map((e) => structuredClone(e))
  }

  // Resolves once every delivery started so far has ended (delivered, or failed for good).
  async idle(): Promise<void> {
    while (this.#running.size) await Promise.allSettled([...this.#running])
  }

  // Starts one delivery per channel; each promise resolves with the outcome of that channel's first attempt.
  send(targets: ChannelTargets, channels: ChannelName[], alert: AlertMessage): Promise<FirstAttempt>[] {
    return channels.map((channel) => this.#start(channel, alert, this.#request(channel, targets, alert)))
  }

  #request(channel: ChannelName, targets: ChannelTargets, alert: AlertMessage): Request & { id: string } {
    const id = newId("dlv_")
    const sentAt = stamp(Date.now())
    const { settings } = this
    switch (channel) {
      case "webhook":
        return { id, ...webhookRequest(targets.webhook_url, alert, id, settings.webhookSecret, sentAt) }
      case "discord":
        return { id, ...discordRequest(targets.discord_webhook_url, alert, settings.discordBase, sentAt) }
      case "telegram":
        return { id, ...telegramRequest(targets.telegram_bot_token, targets.telegram_chat_id, alert, settings.telegramBase) }
    }
  }

  #start(channel: ChannelName, alert: AlertMessage, request: Request & { id: string }): Promise<FirstAttempt> {
    const entry: OutboxEntry = {
      id: request.id,
      app_id: alert.app.id,
      channel,
      event: alert.event,
      title: alert.title,
      target: request.target,
      body: request.body,
      state: "pending",
      attempts: [],
      created_at: stamp(Date.now()),
    }
    this.#outbox.push(entry)
    if (this.#outbox.length > OUTBOX_LIMIT) this.#outbox.splice(0, this.#outbox.length - OUTBOX_LIMIT)
    let reportFirst: (first: FirstAttempt) => void = () => {}
    const first = new Promise<FirstAttempt>((ok) => (reportFirst = ok))
    const run = this.#deliver(entry, request, reportFirst).catch(() => {
      entry.state = "failed"
      reportFirst({ channel, delivered: false, retrying: false, detail: "not delivered" })
    })
    this.#running.add(run)
    void run.finally(() => this.#running.delete(run))
    return first.then((outcome) => ({ ...outcome, channel }))
  }

  async #deliver(entry: OutboxEntry, request: Request, reportFirst: (first: FirstAttempt) => void): Promise<void> {
    const { maxAttempts, backoffMs, maxBackoffMs } = this.settings
    for (let attempt = 1; ; attempt += 1) {
      const result = await this.#attempt(request)
      const last = attempt >= maxAttempts
      const outcome = result.delivered ? "delivered" : result.retryable && !last ? "retry" : "failed"
      entry.attempts.push({ at: stamp(Date.now()), status: result.status, outcome, detail: result.detail, duration_ms: result.ms })
      entry.state = outcome === "retry" ? "retrying" : outcome
      if (attempt === 1) reportFirst({ channel: "webhook", delivered: result.delivered, retrying: outcome === "retry", detail: result.caller })
      if (outcome !== "retry") return
      const wait = Math.min(maxBackoffMs, Math.max(backoffMs * 2 ** (attempt - 1), result.retryAfterMs ?? 0))
      await sleep(wait)
    }
  }

  async #attempt(request: Request): Promise<Attempt> {
    const started = Date.now()
    const { timeoutMs, allowLocalReceivers, resolve } = this.settings
    try {
      const answer = await postOnce(request.url, {
        headers: request.headers,
        body: request.body,
        timeoutMs,
        allowLocal: allowLocalReceivers,
        resolve,
        keepBytes: request.accepted ? 65_536 : 0,
      })
      const ms = Date.now() - started
      const status = answer.status
      if (status >= 200 && status <= 299) {
        const refusal = request.accepted?.(answer.answer) ?? null
        return refusal === null
          ? { delivered: true, retryable: false, status, detail: `HTTP ${status}`, caller: `HTTP ${status}`, ms, retryAfterMs: null }
          : { delivered: false, retryable: false, status, detail: `HTTP ${status}, ${refusal}`, caller: refusal, ms, retryAfterMs: null }
      }
      // A redirect is not followed: a channel answering with one is misconfigured, and following it
      // could post the alert anywhere.
      const retryable = status >= 500 || status === 429
      return { delivered: false, retryable, status, detail: `HTTP ${status}`, caller: `HTTP ${status}`, ms, retryAfterMs: retryAfterMs(answer.retryAfter) }
    } catch (error) {
      const ms = Date.now() - started
      if (error instanceof RefusedReceiver) {
        this.settings.log(`[alerts] refused a delivery to ${error.host}: it is on this computer or a private network (start the service with --allow-local-receivers to allow that)`)
        return { delivered: false, retryable: false, status: null, detail: "refused: the receiver is on this computer or a private network", caller: "no answer", ms, retryAfterMs: null }
      }
      const timedOut = error instanceof PostTimeout
      const reason = timedOut ? `no answer within ${timeoutMs} ms` : networkReason(error)
      return { delivered: false, retryable: true, status: null, detail: reason, caller: "no answer", ms, retryAfterMs: null }
    }
  }
}

interface Attempt {
  delivered: boolean
  retryable: boolean
  status: number | null
  // For the outbox.
  detail: string
  // For the person who asked for the delivery.
  caller: string
  ms: number
  retryAfterMs: number | null
}

function networkReason(error: unknown): string {
  const code = (error as { code?: unknown })?.code
  return typeof code === "string" ? `network error (${code})` : "network error"
}

// One post office per service state: the service's settings (flags) configure it, tests replace it.
const posts = new WeakMap<Store, AlertPost>()

export function alertPost(store: Store): AlertPost {
  let post = posts.get(store)
  if (!post) {
    post = new AlertPost()
    posts.set(store, post)
  }
  return post
}

export function configureAlertPost(store: Store, settings: Partial<DeliverySettings>): AlertPost {
  const post = new AlertPost(settings)
  posts.set(store, post)
  return post
}
