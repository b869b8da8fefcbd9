// The rows of the sections that look across every app the user can open (Customers, Orders, Team),
// built from each app's workspace-ops record through the readers of the areas that own its members.
// What the user's role in an app may not read, that app does not contribute; the section says so once.
import { orderRow, readStorefront, type OrderRow } from "../commerce/store/model"
import { titleCaseCode } from "../foundation/format"
import { hasPermission, roleTone } from "../foundation/permissions"
import { countText } from "../foundation/table/filter"
import type { Tone } from "../foundation/types"
import type { AppRecord, WorkspaceOps } from "../foundation/views"
import { readTeam } from "../workspace/access/model"
import { readPortal, shownStatus } from "../workspace/portal/model"

// One app with its workspace-ops record.
export interface AppWorkspace {
  app: AppRecord
  workspace: WorkspaceOps
}

export type RecordKind = "orders" | "tickets" | "team"

// The permissions that let a teammate read each member of the record (an owner reads everything),
// and the flag an app record may carry for the same right.
const readRules: Record<RecordKind, { noun: string; codes: readonly string[]; flag: string }> = {
  orders: { noun: "Orders", codes: ["view_billing", "manage_billing", "manage_storefront", "manage_affiliates", "export_invoices"], flag: "can_manage_billing" },
  tickets: { noun: "Tickets", codes: ["view_support", "manage_support", "manage_portal"], flag: "can_support" },
  team: { noun: "Teammates", codes: ["view_team", "manage_members", "approve_destructive_actions"], flag: "can_manage_members" },
}

export function mayRead(app: AppRecord, kind: RecordKind): boolean {
  const rule = readRules[kind]
  return rule.codes.some((code) => hasPermission(app, code)) || app[rule.flag] === true
}

export function appName(app: AppRecord): string {
  return app.name || app.id
}

// A few names, then how many more.
export function nameList(names: readonly string[], shown = 3): string {
  const more = names.length - shown
  return more > 0 ? `${names.slice(0, shown).join(", ")} and ${more} more` : names.join(", ")
}

// One line for the apps whose role there cannot read this kind of record, or null when there are none.
export function unreadableNote(apps: readonly AppWorkspace[], kind: RecordKind): string | null {
  const names = apps.filter(({ app }) => !mayRead(app, kind)).map(({ app }) => appName(app))
  if (names.length === 0) return null
  return `${readRules[kind].noun} of ${countText(names.length, ["app", "apps"])} (${nameList(names)}) are not shown: your role there cannot read them.`
}

// A service timestamp as a number to order by; one that does not parse sorts last.
function timeOf(text: string): number {
  const time = Date.parse(text)
  return Number.isNaN(time) ? Number.NEGATIVE_INFINITY : time
}

const rowId = (appId: string, own: string) => `${appId}\n${own}`

// Each app's rows are built once per record (the loader keeps an app's entry the same object until
// its record is loaded again), so a section receiving fifty answers one after another builds every
// app's rows once rather than once per answer. Callers get a new array and may sort it.
function perApp<Row>(build: (entry: AppWorkspace) => Row[]): (apps: readonly AppWorkspace[]) => Row[] {
  const built = new WeakMap<AppWorkspace, Row[]>()
  return (apps) =>
    apps.flatMap((entry) => {
      let rows = built.get(entry)
      if (!rows) {
        rows = build(entry)
        built.set(entry, rows)
      }
      return rows
    })
}

// A person's rows side by side (their e-mail in any case, else their name), then by app.
const collator = new Intl.Collator("en", { sensitivity: "base" })
function byPersonThenApp(a: { email: string; name: string; appName: string }, b: { email: string; name: string; appName: string }): number {
  return collator.compare(a.email || a.name, b.email || b.name) || collator.compare(a.appName, b.appName)
}

// ---- customers -------------------------------------------------------------------------------------

export interface CustomerRow {
  id: string
  appId: string
  appName: string
  name: string
  email: string
  orders: number
  // The status code of the newest order; empty with no orders.
  lastStatus: string
  tickets: number
  openTickets: number
  // The key the newest paid order issued, and every key their orders issued, newest first.
  key: string
  keys: string[]
}

const CLOSED_TICKETS = new Set(["resolved", "closed"])

// The people who bought from or wrote to one app, one row per person (by lower-cased e-mail, or by
// name when there is no e-mail).
function customersOf({ app, workspace }: AppWorkspace): CustomerRow[] {
  const people = new Map<string, CustomerRow>()
  // When each person's newest order was placed.
  const newest = new Map<CustomerRow, number>()
  const person = (email: string, name: string) => {
    const identity = email.trim().toLowerCase() || (name.trim() ? `name:${name.trim().toLowerCase()}` : "")
    if (!identity) return null
    let row = people.get(identity)
    if (!row) {
      row = { id: rowId(app.id, identity), appId: app.id, appName: appName(app), name: "", email: email.trim(), orders: 0, lastStatus: "", tickets: 0, openTickets: 0, key: "", keys: [] }
      people.set(identity, row)
    }
    if (!row.name && name.trim()) row.name = name.trim()
    return row
  }
  if (mayRead(app, "orders")) {
    const store = readStorefront(workspace)
    // The service lists orders newest first; timestamps decide where they say otherwise.
    for (const order of store.orders) {
      const row = person(order.customer_email, order.customer_name)
      if (!row) continue
      row.orders += 1
      const time = timeOf(order.created_at)
      if (row.orders === 1 || time > newest.get(row)!) {
        newest.set(row, time)
        row.lastStatus = order.status
      }
      if (order.license_key) row.keys.push(order.license_key)
    }
    for (const item of store.fraud_queue) {
      const row = person(item.customer_email, "")
      if (row) row.orders = Math.max(row.orders, item.attempts)
    }
  }
  if (mayRead(app, "tickets")) {
    for (const ticket of readPortal(workspace).tickets) {
      const row = person(ticket.customer_email, ticket.customer_name)
      if (!row) continue
      row.tickets += 1
      if (!CLOSED_TICKETS.has(shownStatus(ticket).toLowerCase())) row.openTickets += 1
    }
  }
  for (const row of people.values()) row.key = row.keys[0] ?? ""
  return [...people.values()]
}

const customersByApp = perApp(customersOf)

// Every app's customers, a person's apps side by side.
export function customerRows(apps: readonly AppWorkspace[]): CustomerRow[] {
  return customersByApp(apps).sort(byPersonThenApp)
}

// What the Search field looks in.
export const customerTexts = (row: CustomerRow): readonly unknown[] => [row.email, row.name, ...row.keys]

// ---- orders ----------------------------------------------------------------------------------------

export interface AcrossOrderRow {
  key: string
  appId: string
  appName: string
  // The status code in lower case, for the Status choice.
  status: string
  time: number
  // The order as the Store tab shows it.
  order: OrderRow
}

export const orderStatuses = [
  { value: "all", label: "All" },
  { value: "paid", label: "Paid" },
  { value: "pending", label: "Pending" },
  { value: "failed", label: "Failed" },
] as const

// The orders of one app, when the user may read them.
function ordersOf({ app, workspace }: AppWorkspace): AcrossOrderRow[] {
  if (!mayRead(app, "orders")) return []
  return readStorefront(workspace).orders.map((order) => ({
    key: rowId(app.id, order.id),
    appId: app.id,
    appName: appName(app),
    status: order.status.trim().toLowerCase(),
    time: timeOf(order.created_at),
    order: orderRow(order),
  }))
}

const ordersByApp = perApp(ordersOf)

// Every order of every app whose orders the user may read, newest first (by when it was placed).
export function orderRows(apps: readonly AppWorkspace[]): AcrossOrderRow[] {
  // Sorting is stable: orders placed at the same moment keep the service's order.
  return ordersByApp(apps).sort((a, b) => (b.time === a.time ? 0 : b.time > a.time ? 1 : -1))
}

export function withStatus(rows: readonly AcrossOrderRow[], status: string): readonly AcrossOrderRow[] {
  return status === "all" ? rows : rows.filter((row) => row.status === status)
}

export const orderTexts = ({ order, appName }: AcrossOrderRow): readonly unknown[] => [order.id, order.customer, order.customerEmail, order.product, order.invoice, appName]

// ---- team ------------------------------------------------------------------------------------------

export interface TeammateRow {
  id: string
  appId: string
  appName: string
  email: string
  name: string
  roleLabel: string
  roleTone: Tone
  // When they last did something in the app; empty when its activity holds nothing of theirs.
  lastSeen: string
}

// The members of one app, when the user may read its team.
function teammatesOf({ app, workspace }: AppWorkspace): TeammateRow[] {
  if (!mayRead(app, "team")) return []
  const team = readTeam(workspace)
  const lastSeen = new Map<string, string>()
  for (const entry of team.activity_by_teammate) {
    const email = entry.actor_email.trim().toLowerCase()
    const seen = lastSeen.get(email)
    if (email && entry.last_seen_at && (!seen || timeOf(entry.last_seen_at) > timeOf(seen))) lastSeen.set(email, entry.last_seen_at)
  }
  return team.members.map((member) => {
    const email = member.email.trim()
    return {
      id: rowId(app.id, member.id || email),
      appId: app.id,
      appName: appName(app),
      email,
      name: member.display_name,
      roleLabel: member.role_label || titleCaseCode(member.role || "viewer"),
      roleTone: roleTone(member.role),
      lastSeen: lastSeen.get(email.toLowerCase()) ?? "",
    }
  })
}

const teammatesByApp = perApp(teammatesOf)

// Every member of every app whose team the user may read, one row per person and app, a person's
// apps side by side.
export function teammateRows(apps: readonly AppWorkspace[]): TeammateRow[] {
  return teammatesByApp(apps).sort(byPersonThenApp)
}

export const teammateTexts = (row: TeammateRow): readonly unknown[] => [row.email, row.name, row.appName, row.roleLabel]
