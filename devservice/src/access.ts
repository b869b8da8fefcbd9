// Who is calling and what they may do: the session behind a bearer token, the caller's access to an
// app, the permission checks and the app's log of who did what.
import type { AppCall, Call, Summary, UserCall } from "./area.ts"
import { forbidden, notFound, unauthorized } from "./http.ts"
import { roleLabel, rolePreset, type AccessRole, type PermissionCode, type PermissionMap } from "./permissions.ts"
import { newId, sameDigest } from "./security.ts"
import type { AccountRecord, AppRecord, LogRecord, SessionRecord, Store } from "./store.ts"
import { emptyLike, type Json } from "./values.ts"

export interface Access {
  role: AccessRole
  source: "owner" | "team"
  isOwner: boolean
  permissions: PermissionMap
}

export function accessTo(app: AppRecord, account: AccountRecord): Access | null {
  if (app.owner_id === account.id) {
    return { role: "owner", source: "owner", isOwner: true, permissions: rolePreset("owner") }
  }
  const member = app.members.find((m) => m.account_id === account.id)
  if (!member) return null
  return { role: member.role, source: "team", isOwner: false, permissions: member.permissions }
}

export function can(access: Access, code: PermissionCode): boolean {
  return access.isOwner || access.permissions[code] === true
}

// Whether the caller holds one of the codes that let them read something.
export function mayRead(access: Access, codes: readonly PermissionCode[]): boolean {
  return codes.some((code) => can(access, code))
}

// A record built member by member; a member the caller may not read keeps its shape with nothing in
// it, so the page reads it like an empty one.
export function guardedMembers(call: AppCall, members: readonly Summary[]): Json {
  const record: Json = {}
  for (const { member, permission, build } of members) {
    const value = build(call)
    record[member] = mayRead(call.access, permission) ? value : emptyLike(value)
  }
  return record
}

export function requirePermission(call: AppCall, code: PermissionCode, message: string): void {
  if (!can(call.access, code)) throw forbidden(message)
}

// ---- the caller ---------------------------------------------------------------------------------

export function findSession(store: Store, token: string): SessionRecord {
  if (!token) throw unauthorized("Sign in to continue.")
  const session = store.sessions.find((s) => sameDigest(token, s.token_digest))
  if (!session) throw unauthorized("Your session has ended. Sign in again.")
  if (store.now() > session.expires_at) {
    store.sessions = store.sessions.filter((s) => s !== session)
    throw unauthorized("Your session has expired. Sign in again.")
  }
  return session
}

export function signIn(call: Call): UserCall {
  const session = findSession(call.store, call.token)
  const user = call.store.accountById(session.account_id)
  if (!user) throw unauthorized("Your session has ended. Sign in again.")
  return { ...call, session, user }
}

// Unknown and foreign apps look the same, so ids of other people's apps can't be probed.
export function openApp(call: UserCall, appId: string): AppCall {
  const app = call.store.apps.find((a) => a.id === appId)
  const access = app && accessTo(app, call.user)
  if (!app || !access) throw notFound("App not found.")
  return { ...call, app, access }
}

// ---- what the caller sees of an app --------------------------------------------------------------

export function accessFlags(access: Access): Json {
  return {
    is_owner: access.isOwner,
    permissions: { ...access.permissions },
    can_edit: can(access, "edit_app"),
    can_admin: access.isOwner || access.role === "admin",
    can_manage_members: can(access, "manage_members"),
    can_support: can(access, "manage_support"),
    can_manage_growth: can(access, "manage_growth"),
    can_manage_billing: can(access, "manage_billing"),
    can_export_invoices: can(access, "export_invoices"),
    access_role: access.role,
    access_label: roleLabel(access.role),
    access_source: access.source,
  }
}

export function appView(store: Store, app: AppRecord, access: Access): Json {
  const view: Json = {
    id: app.id,
    name: app.name,
    use_case: app.use_case,
    created_at: app.created_at,
    key_prefix: app.key_prefix,
    owner_email: store.accountById(app.owner_id)?.email ?? "",
    ...accessFlags(access),
  }
  // Only people who may edit the app get its client token.
  if (view.can_edit) view.client_token = app.client_token
  return view
}

// The apps this account may open: its own first, then those shared with it.
export function visibleApps(store: Store, account: AccountRecord): { app: AppRecord; access: Access }[] {
  const owned: { app: AppRecord; access: Access }[] = []
  const shared: { app: AppRecord; access: Access }[] = []
  for (const app of store.apps) {
    const access = accessTo(app, account)
    if (access) (access.isOwner ? owned : shared).push({ app, access })
  }
  return [...owned, ...shared]
}

// ---- the app's log ------------------------------------------------------------------------------

export function blankLog(): LogRecord {
  return {
    id: newId("log_"), event: "", summary: "", category: "general", ip: "", actor_email: "", actor_role: "",
    subject_type: "", subject_key: "", created_at: "",
  }
}

// Who made a change: a signed-in user with their access, or a customer on the store's pages
// (their address, with the role "customer").
export type Actor = Pick<AppCall, "store" | "app" | "ip"> & { user: Pick<AccountRecord, "email">; access: Access | { role: "customer" } }
type LogListener = (actor: Actor, entry: LogRecord) => void
const logListeners: LogListener[] = []

// Tells `listener` of every change noted on an app's log (the alert channels announce them).
export function onLogged(listener: LogListener): void {
  logListeners.push(listener)
}

// Notes a change on the app's log, under the acting user's address and role.
export function recordLog(actor: Actor, entry: Partial<LogRecord>): void {
  const record: LogRecord = {
    ...blankLog(),
    ip: actor.ip,
    actor_email: actor.user.email,
    actor_role: actor.access.role,
    created_at: actor.store.stamp(),
    ...entry,
  }
  actor.app.logs.push(record)
  for (const listener of logListeners) listener(actor, record)
}

export function newestLogs(app: AppRecord, limit: number): LogRecord[] {
  return [...app.logs].sort((a, b) => b.created_at.localeCompare(a.created_at)).slice(0, limit)
}
