// The customer portal's settings and its support desk: the workspace-ops record's `portal` member,
// the portal save, replies and status changes on tickets, and (under /__dev) the customer's side of
// a ticket so a demo shows a live conversation.
import { recordLog, requirePermission } from "../access.ts"
import { announceEvent } from "./integrations.ts"
import { appRoute, publicRoute, type AppCall, type Area, type Call } from "../area.ts"
import { badRequest, notFound } from "../http.ts"
import { digest, newId, newToken, sameDigest } from "../security.ts"
import type { AppRecord, Store } from "../store.ts"
import { booleanOr, EMAIL_PATTERN, isWebAddress, newestFirst, normalEmail, text, type Json } from "../values.ts"

export const ticketStatuses = ["open", "pending", "resolved", "closed"] as const
export type TicketStatus = (typeof ticketStatuses)[number]
export const ticketPriorities = ["low", "normal", "high", "urgent"] as const

export interface TicketMessage {
  id: string
  // "customer" or "agent".
  author_type: string
  author_name: string
  created_at: string
  body: string
}

export interface TicketRecord {
  id: string
  subject: string
  customer_name: string
  customer_email: string
  status: TicketStatus
  priority: string
  created_at: string
  updated_at: string
  messages: TicketMessage[]
  // SHA-256 of the link the customer was given to come back to the thread (empty for a ticket
  // opened elsewhere); never shown on the dashboard.
  customer_link_digest: string
}

// The twelve settings the portal form edits.
export interface PortalSettings {
  enabled: boolean
  brand_name: string
  hero_title: string
  hero_text: string
  support_email: string
  logo_url: string
  accent_color: string
  device_trust_enabled: boolean
  passkeys_enabled: boolean
  sso_enabled: boolean
  custom_domain: string
  slug: string
}

export interface PortalData extends PortalSettings {
  tickets: TicketRecord[]
}

// ---- settings -------------------------------------------------------------------------------------

const SLUG_PATTERN = /^[a-z0-9](?:[a-z0-9-]{0,46}[a-z0-9])?$/
const COLOUR_PATTERN = /^#[0-9a-fA-F]{6}$/
const HOST_LABEL = /^[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?$/

export function isHostName(value: string): boolean {
  if (value.length > 253) return false
  const labels = value.split(".")
  // At least a name and a top-level domain; the last label is never all digits (no bare addresses).
  return labels.length >= 2 && labels.every((label) => HOST_LABEL.test(label)) && !/^\d+$/.test(labels[labels.length - 1])
}

function textMember(body: Json, member: string, label: string, max: number, fallback: string): string {
  const value = body[member]
  if (value === undefined || value === null) return fallback
  if (typeof value !== "string") throw badRequest(`${label} must be text.`)
  const result = value.trim()
  if (result.length > max) throw badRequest(`${label} must be at most ${max} characters.`)
  return result
}

// The checked settings of a save. Members left out keep the current value; texts are trimmed.
// `others` are the portals of every other app (slugs and custom domains are unique).
export function portalSettings(body: Json, current: PortalSettings, others: readonly PortalSettings[]): PortalSettings {
  const brand = textMember(body, "brand_name", "Brand name", 80, current.brand_name)
  if (!brand) throw badRequest("Brand name is required.")
  const email = textMember(body, "support_email", "Support email", 254, current.support_email)
  if (email && !EMAIL_PATTERN.test(email)) throw badRequest("Support email must be an email address like help@example.com.")
  const logo = textMember(body, "logo_url", "Logo URL", 2000, current.logo_url)
  if (logo && !isWebAddress(logo)) throw badRequest("Logo URL must be an http:// or https:// address.")
  const accent = textMember(body, "accent_color", "Accent color", 7, current.accent_color)
  if (accent && !COLOUR_PATTERN.test(accent)) throw badRequest("Accent color must be empty or # followed by six hex digits, like #2AAE9B.")
  const domain = textMember(body, "custom_domain", "Custom domain", 253, current.custom_domain).toLowerCase()
  if (domain && !isHostName(domain)) {
    throw badRequest("Custom domain must be a host name like portal.example.com (no scheme, port or path).")
  }
  if (domain && others.some((o) => o.custom_domain === domain)) throw badRequest(`The custom domain ${domain} is used by another app.`)
  const slug = textMember(body, "slug", "Portal slug", 48, current.slug)
  if (!SLUG_PATTERN.test(slug)) {
    throw badRequest("Portal slug must be 1 to 48 lower-case letters, digits and hyphens, starting and ending with a letter or digit.")
  }
  if (others.some((o) => o.slug === slug)) throw badRequest(`The portal slug ${slug} is taken by another app.`)
  return {
    enabled: booleanOr(body, "enabled", "Portal enabled", current.enabled),
    brand_name: brand,
    hero_title: textMember(body, "hero_title", "Hero title", 120, current.hero_title),
    hero_text: textMember(body, "hero_text", "Hero copy", 2000, current.hero_text),
    support_email: email,
    logo_url: logo,
    accent_color: accent,
    device_trust_enabled: booleanOr(body, "device_trust_enabled", "Device trust", current.device_trust_enabled),
    passkeys_enabled: booleanOr(body, "passkeys_enabled", "Passkeys", current.passkeys_enabled),
    sso_enabled: booleanOr(body, "sso_enabled", "Team SSO handoff", current.sso_enabled),
    custom_domain: domain,
    slug,
  }
}

// Where customers reach the portal and the store. `url` and `store_url` are paths on this service;
// `public_url` is the portal's own address when it has a custom domain, else empty.
export function portalAddresses(portal: Pick<PortalSettings, "slug" | "custom_domain">): Json {
  const slug = encodeURIComponent(portal.slug)
  return {
    public_url: portal.custom_domain ? `https://${portal.custom_domain}/` : "",
    url: `/portal/${slug}`,
    store_url: portal.custom_domain ? `https://${portal.custom_domain}/store` : `/store/${slug}`,
  }
}

function slugOf(name: string, id: string): string {
  const base = name.toLowerCase().replace(/[^a-z0-9]+/g, "-").replace(/^-+|-+$/g, "").slice(0, 32).replace(/-+$/, "")
  const tail = id.toLowerCase().replace(/[^a-z0-9]/g, "").slice(-4)
  return [base, tail].filter(Boolean).join("-") || "portal"
}

// ---- tickets --------------------------------------------------------------------------------------

export function openTickets(app: AppRecord): TicketRecord[] {
  return app.portal.tickets.filter((t) => t.status !== "resolved" && t.status !== "closed")
}

function isTicketStatus(value: unknown): value is TicketStatus {
  return typeof value === "string" && (ticketStatuses as readonly string[]).includes(value)
}

function messageBody(body: Json): string {
  const value = body.body
  if (value !== undefined && value !== null && typeof value !== "string") throw badRequest("Message must be text.")
  const result = text(value)
  if (!result) throw badRequest("Write a message first.")
  if (result.length > 5000) throw badRequest("Message must be at most 5000 characters.")
  return result
}

function ticketOf(app: AppRecord, id: string): TicketRecord {
  const ticket = app.portal.tickets.find((t) => t.id === id)
  if (!ticket) throw notFound("Ticket not found.")
  return ticket
}

const SUPPORT_REFUSED = "Your role cannot work support tickets."

function savePortal(call: AppCall): Json {
  requirePermission(call, "manage_portal", "Your role cannot manage the customer portal.")
  const { app, body, store } = call
  const others = store.apps.filter((a) => a !== app).map((a) => a.portal)
  const settings = portalSettings(body, app.portal, others)
  Object.assign(app.portal, settings)
  recordLog(call, { event: "portal_update", category: "portal", summary: "Updated the customer portal", subject_type: "portal", subject_key: settings.slug })
  return { message: "Customer portal settings saved." }
}

function reply(call: AppCall): Json {
  requirePermission(call, "manage_support", SUPPORT_REFUSED)
  const { app, body, params, store, user } = call
  const ticket = ticketOf(app, params.ticketId)
  const now = store.stamp()
  ticket.messages.push({ id: newId("msg_"), author_type: "agent", author_name: user.display_name || user.email, created_at: now, body: messageBody(body) })
  ticket.updated_at = now
  recordLog(call, { event: "ticket_reply", category: "support", summary: `Replied to ${ticket.subject || ticket.id}`, subject_type: "ticket", subject_key: ticket.id })
  return { message: "Reply sent." }
}

function setStatus(call: AppCall): Json {
  requirePermission(call, "manage_support", SUPPORT_REFUSED)
  const { app, body, params, store } = call
  const ticket = ticketOf(app, params.ticketId)
  if (!isTicketStatus(body.status)) throw badRequest(`Status must be one of ${ticketStatuses.join(", ")}.`)
  ticket.status = body.status
  ticket.updated_at = store.stamp()
  recordLog(call, { event: "ticket_status", category: "support", summary: `Marked ${ticket.subject || ticket.id} ${ticket.status}`, subject_type: "ticket", subject_key: ticket.id })
  return { message: `Ticket marked ${ticket.status}.` }
}

// ---- the customer's side ---------------------------------------------------------------------------

// A ticket as the dashboard and the development endpoints show it.
export function ticketView(ticket: TicketRecord): Json {
  const { customer_link_digest: _link, ...shown } = ticket
  return structuredClone(shown)
}

// A customer writes to the app's support desk. Returns the new ticket (open) and the secret part of
// the link that lets the customer read and answer its thread (`/portal/{slug}/tickets/{link}`).
export function openCustomerTicket(store: Store, app: AppRecord, body: Json): { ticket: TicketRecord; link: string } {
  const email = normalEmail(body.customer_email)
  if (!EMAIL_PATTERN.test(email) || email.length > 254) throw badRequest("Customer email must be an email address.")
  const subject = text(body.subject)
  if (!subject) throw badRequest("Subject is required.")
  if (subject.length > 160) throw badRequest("Subject must be at most 160 characters.")
  const priority = text(body.priority) || "normal"
  if (!(ticketPriorities as readonly string[]).includes(priority)) throw badRequest(`Priority must be one of ${ticketPriorities.join(", ")}.`)
  const name = text(body.customer_name).slice(0, 80)
  const now = store.stamp()
  const link = newToken("")
  const ticket: TicketRecord = {
    id: newId("tkt_"), subject, customer_name: name, customer_email: email, status: "open", priority, created_at: now, updated_at: now,
    messages: [{ id: newId("msg_"), author_type: "customer", author_name: name || email, created_at: now, body: messageBody(body) }],
    customer_link_digest: digest(link),
  }
  app.portal.tickets.push(ticket)
  announceEvent(store, app, "ticket_opened", "Support ticket opened", subject, { customer: email, priority })
  return { ticket, link }
}

// The ticket a customer's link opens, if any.
export function ticketByLink(app: AppRecord, link: string): TicketRecord | undefined {
  return link ? app.portal.tickets.find((t) => t.customer_link_digest && sameDigest(link, t.customer_link_digest)) : undefined
}

// A customer's answer reopens a ticket that was waiting, resolved or closed.
export function addCustomerMessage(store: Store, ticket: TicketRecord, body: Json): void {
  const now = store.stamp()
  ticket.messages.push({
    id: newId("msg_"), author_type: "customer", author_name: ticket.customer_name || ticket.customer_email, created_at: now, body: messageBody(body),
  })
  ticket.status = "open"
  ticket.updated_at = now
}

function appOf(call: Call): AppRecord {
  const app = call.store.apps.find((a) => a.id === call.params.id)
  if (!app) throw notFound("App not found.")
  return app
}

// Development stand-ins for the portal page's forms, for scripts and tests.
function openTicket(call: Call): Json {
  const app = appOf(call)
  const { ticket, link } = openCustomerTicket(call.store, app, call.body)
  return { message: "Ticket opened.", ticket: ticketView(ticket), customer_url: `${portalAddresses(app.portal).url}/tickets/${link}` }
}

function customerMessage(call: Call): Json {
  const ticket = ticketOf(appOf(call), call.params.ticketId)
  addCustomerMessage(call.store, ticket, call.body)
  return { message: "Message added.", ticket: ticketView(ticket) }
}

// ---- stored and seeded records --------------------------------------------------------------------

const textOr = (value: unknown, fallback: string) => (typeof value === "string" ? value : fallback)

export function normalTicket(raw: Partial<TicketRecord>, created: string): TicketRecord {
  const updated = textOr(raw.updated_at, created)
  return {
    id: textOr(raw.id, "") || newId("tkt_"),
    subject: textOr(raw.subject, ""),
    customer_name: textOr(raw.customer_name, ""),
    customer_email: textOr(raw.customer_email, ""),
    status: isTicketStatus(raw.status) ? raw.status : "open",
    priority: textOr(raw.priority, "normal"),
    created_at: textOr(raw.created_at, updated),
    updated_at: updated,
    messages: (Array.isArray(raw.messages) ? raw.messages : []).map((m: Partial<TicketMessage>) => ({
      id: textOr(m.id, "") || newId("msg_"),
      author_type: textOr(m.author_type, "customer"),
      author_name: textOr(m.author_name, ""),
      created_at: textOr(m.created_at, updated),
      body: textOr(m.body, ""),
    })),
    customer_link_digest: textOr(raw.customer_link_digest, ""),
  }
}

export const portalArea: Area = {
  name: "portal",
  routes: [
    appRoute("POST", "/apps/:id/portal", savePortal),
    appRoute("POST", "/apps/:id/support/:ticketId/reply", reply),
    appRoute("POST", "/apps/:id/support/:ticketId/status", setStatus),
  ],
  devRoutes: [
    publicRoute("POST", "/apps/:id/support/tickets", openTicket, 201),
    publicRoute("POST", "/apps/:id/support/:ticketId/messages", customerMessage),
  ],
  blankApp: (app, ownerEmail) => ({
    portal: {
      enabled: false,
      brand_name: app.name,
      hero_title: `Welcome to ${app.name}`,
      hero_text: "Manage your licence, devices and downloads.",
      support_email: ownerEmail,
      logo_url: "",
      accent_color: "",
      device_trust_enabled: false,
      passkeys_enabled: false,
      sso_enabled: false,
      custom_domain: "",
      slug: slugOf(app.name, app.id),
      tickets: [],
    },
  }),
  seedApp(app, fixture, created) {
    const { tickets, ...settings } = fixture.portal ?? {}
    app.portal = { ...app.portal, ...settings, tickets: (tickets ?? []).map((t) => normalTicket(t, created)) }
  },
  summary: {
    member: "portal",
    permission: ["view_support", "manage_support", "manage_portal"],
    build: ({ app }) => ({
      ...structuredClone(app.portal),
      ticket_count: app.portal.tickets.length,
      ...portalAddresses(app.portal),
      // The latest conversation first.
      tickets: [...app.portal.tickets].sort((a, b) => newestFirst({ created_at: a.updated_at }, { created_at: b.updated_at })).map(ticketView),
    }),
  },
}
