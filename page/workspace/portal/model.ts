// Pure rules of the Portal tab: the portal record it reads, the settings form and the body it sends,
// when the form follows a new record, the addresses the buttons open and copy, and how tickets read.
import { serviceOrigin } from "../../foundation/api"
import { servicePageUrl } from "../../foundation/browser"
import { hasPermission, type AppAccess } from "../../foundation/permissions"
import { asRecord, countOf, isPlainObject, listOf, textOr, type Dict } from "../../foundation/records"

export const ticketStatuses = ["open", "pending", "resolved", "closed"] as const

// What the colour picker shows while the accent colour is empty.
export const DEFAULT_ACCENT = "#2AAE9B"

// The twelve portal settings, one field of the form each, in the order the body lists them.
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

const settingNames = [
  "enabled", "brand_name", "hero_title", "hero_text", "support_email", "logo_url", "accent_color",
  "device_trust_enabled", "passkeys_enabled", "sso_enabled", "custom_domain", "slug",
] as const satisfies readonly (keyof PortalSettings)[]

export interface TicketMessage {
  id: string
  author_type: string
  created_at: string
  body: string
}

export interface Ticket {
  id: string
  subject: string
  customer_name: string
  customer_email: string
  updated_at: string
  // Empty when the record has none.
  status: string
  priority: string
  messages: TicketMessage[]
}

export interface Portal {
  settings: PortalSettings
  ticket_count: number
  public_url: string
  url: string
  store_url: string
  tickets: Ticket[]
}

// ---- reading the record ---------------------------------------------------------------------------

const idText = (value: unknown) => (typeof value === "number" ? String(value) : textOr(value, ""))

export function settingsOf(raw: Dict): PortalSettings {
  const flag = (value: unknown) => value === true
  const text = (value: unknown) => textOr(value, "")
  return {
    enabled: flag(raw.enabled),
    brand_name: text(raw.brand_name),
    hero_title: text(raw.hero_title),
    hero_text: text(raw.hero_text),
    support_email: text(raw.support_email),
    logo_url: text(raw.logo_url),
    accent_color: text(raw.accent_color),
    device_trust_enabled: flag(raw.device_trust_enabled),
    passkeys_enabled: flag(raw.passkeys_enabled),
    sso_enabled: flag(raw.sso_enabled),
    custom_domain: text(raw.custom_domain),
    slug: text(raw.slug),
  }
}

function ticketOf(entry: unknown): Ticket | null {
  if (!isPlainObject(entry)) return null
  return {
    id: idText(entry.id),
    subject: textOr(entry.subject, ""),
    customer_name: textOr(entry.customer_name, ""),
    customer_email: textOr(entry.customer_email, ""),
    updated_at: textOr(entry.updated_at, ""),
    status: textOr(entry.status, ""),
    priority: textOr(entry.priority, ""),
    messages: listOf(entry.messages, (message) =>
      isPlainObject(message)
        ? { id: idText(message.id), author_type: textOr(message.author_type, ""), created_at: textOr(message.created_at, ""), body: textOr(message.body, "") }
        : null,
    ),
  }
}

export function readPortal(workspace: { portal?: unknown }): Portal {
  const raw = asRecord(workspace.portal)
  return {
    settings: settingsOf(raw),
    ticket_count: countOf(raw.ticket_count),
    public_url: textOr(raw.public_url, ""),
    url: textOr(raw.url, ""),
    store_url: textOr(raw.store_url, ""),
    tickets: listOf(raw.tickets, ticketOf),
  }
}

// ---- the settings form ----------------------------------------------------------------------------

// One text per settings value: equal texts mean none of the twelve changed.
export function settingsSignature(settings: PortalSettings): string {
  return JSON.stringify(settingNames.map((name) => settings[name]))
}

// The body of the save: the form as held, texts untrimmed, exactly the twelve members.
export function portalBody(form: PortalSettings): Record<string, unknown> {
  return Object.fromEntries(settingNames.map((name) => [name, form[name]]))
}

// The picker cannot show "no colour"; it shows the default until a colour is chosen.
export function pickerColour(accent: string): string {
  return accent || DEFAULT_ACCENT
}

// ---- addresses --------------------------------------------------------------------------------------

export function portalAddress(portal: Pick<Portal, "public_url" | "url">): string {
  return portal.public_url || portal.url
}

// What the copy buttons put on the clipboard: a stored web address unchanged, a path on the service
// as the service origin followed by it (as it opens), and the service origin alone when nothing is
// stored.
export function copiedAddress(address: string): string {
  return address ? servicePageUrl(address) : serviceOrigin
}

// ---- tickets ----------------------------------------------------------------------------------------

export function ticketTitle(ticket: Ticket): string {
  return ticket.subject || `Ticket #${ticket.id}`
}

export function ticketCustomer(ticket: Ticket): string {
  return ticket.customer_name || ticket.customer_email || "Customer"
}

export function isCustomerMessage(message: TicketMessage): boolean {
  return message.author_type === "customer"
}

// The status the choice shows: the stored one, or `open` when the ticket has none.
export function shownStatus(ticket: Ticket): string {
  return ticket.status || "open"
}

// ---- access -----------------------------------------------------------------------------------------

export function canManagePortal(app: AppAccess | undefined): boolean {
  return hasPermission(app, "manage_portal")
}

export function canWorkTickets(app: (AppAccess & { can_support?: boolean }) | undefined): boolean {
  return hasPermission(app, "manage_support") || app?.can_support === true
}
