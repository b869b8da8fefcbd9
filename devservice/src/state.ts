// The stand-in service's whole domain: accounts, sessions, codes, the mailbox, apps, keys and logs.
// Routes call one method each; every refusal is an HttpError carrying the status and the user's text.
import { badRequest, conflict, forbidden, HttpError, notFound, unauthorized } from "./http.ts"
import {
  cleanPermissionMap, isAppType, isTeamRole, roleLabel, roleOptions, rolePreset, teamRoles,
  type AccessRole, type PermissionMap, type TeamRole,
} from "./permissions.ts"
import {
  digest, hashPassword, licenseKeyText, loadOrCreateSigningKey, newDeviceId, newId, newToken, sameDigest, signEntitlement,
  sixDigitCode, verifyPassword, type SigningKey,
} from "./security.ts"

type Json = Record<string, unknown>

interface CodeRecord {
  digest: string
  expires_at: number
  attempts: number
}

interface EmailChange {
  new_email: string
  requested_at: string
  current: CodeRecord | null
  new: CodeRecord | null
  current_confirmed: boolean
  new_confirmed: boolean
}

interface AccountRecord {
  id: string
  email: string
  username: string
  display_name: string
  password_hash: string
  email_verified: boolean
  created_at: string
  verification: CodeRecord | null
  email_change: EmailChange | null
}

interface SessionRecord {
  token_digest: string
  account_id: string
  device_id: string
  device_name: string
  created_at: string
  expires_at: number
}

export interface MailMessage {
  id: string
  to: string
  subject: string
  text: string
  code: string | null
  purpose: string
  created_at: string
}

interface KeyRecord {
  id: string
  key: string
  note: string
  revoked: boolean
  paused: boolean
  first_hwid: string | null
  first_ip: string | null
  max_activations: number
  duration_days: number | null
  expires_at: string | null
  created_at: string
}

interface LogRecord {
  id: string
  event: string
  summary: string
  category: string
  ip: string
  actor_email: string
  actor_role: string
  subject_type: string
  subject_key: string
  created_at: string
}

interface MemberRecord {
  id: string
  account_id: string
  role: TeamRole
  permissions: PermissionMap
  added_at: string
}

interface EndUserRecord {
  id: string
  username: string
  created_at: string
}

interface AppRecord {
  id: string
  name: string
  use_case: string
  owner_id: string
  created_at: string
  key_prefix: string
  client_token: string
  members: MemberRecord[]
  keys: KeyRecord[]
  logs: LogRecord[]
  users: EndUserRecord[]
  vars: { name: string; value: string }[]
  sessions_count: number
  integrations: Json
  // Later features fill these; the workspace-ops record already reads them.
  growth: { flags: Json[]; entitlements: Json[] }
  portal: Json & { tickets: Json[] }
  team: { invites: Json[]; approvals: Json[] }
  releases: { channels: Json[]; history: Json[] }
  storefront: { products: Json[]; coupons: Json[]; affiliates: Json[]; orders: Json[] }
}

export interface Snapshot {
  version: 1
  signing_key_pem: string
  accounts: AccountRecord[]
  sessions: SessionRecord[]
  apps: AppRecord[]
  mailbox: MailMessage[]
}

export interface Fixture {
  accounts: { id: string; email: string; username: string; display_name?: string; email_verified?: boolean; created_at?: string }[]
  apps: (Partial<Omit<AppRecord, "members" | "keys" | "growth" | "portal" | "team" | "releases" | "storefront">> & {
    id: string
    name: string
    owner_id: string
    members?: { account_id: string; role: TeamRole; added_at?: string }[]
    keys?: Partial<KeyRecord>[]
    growth?: Partial<AppRecord["growth"]>
    portal?: Json
    team?: Partial<AppRecord["team"]>
    releases?: Partial<AppRecord["releases"]>
    storefront?: Partial<AppRecord["storefront"]>
  })[]
}

export interface StateOptions {
  now?: () => number
  log?: (line: string) => void
  codeTtlMs?: number
  maxCodeAttempts?: number
  sessionTtlMs?: number
  entitlementTtlSeconds?: number
}

// The caller of an authenticated request, as the routes hand it in.
export interface Caller {
  token: string
  ip: string
}

interface Access {
  role: AccessRole
  source: "owner" | "team"
  isOwner: boolean
  permissions: PermissionMap
}

const EMAIL_PATTERN = /^[^\s@]+@[^\s@]+\.[^\s@]+$/
const USERNAME_PATTERN = /^[A-Za-z0-9_.-]{3,32}$/
const MAILBOX_LIMIT = 500

const keyActions = ["revoke", "pause", "resume", "reset-hwid", "reset-ip"] as const
export type KeyAction = (typeof keyActions)[number]

const botEventOptions = [
  { code: "security_alert", label: "Security alerts", locked: true },
  { code: "key_generated", label: "Keys generated", locked: false },
  { code: "key_revoked", label: "Key revoked or paused", locked: false },
  { code: "order_paid", label: "Order paid", locked: false },
  { code: "order_failed", label: "Order failed", locked: false },
  { code: "ticket_opened", label: "Support ticket opened", locked: false },
  { code: "release_published", label: "Release published", locked: false },
  { code: "approval_requested", label: "Approval requested", locked: false },
]

const storeProviders = [
  { code: "stripe", label: "Stripe", configured: false, hosted: true },
  { code: "paypal", label: "PayPal", configured: false, hosted: true },
  { code: "crypto", label: "Crypto", configured: false, hosted: false },
]

let dummy = ""
function dummyHash(): string {
  dummy ||= hashPassword("no-such-account")
  return dummy
}

function stamp(ms: number): string {
  return new Date(ms).toISOString().replace(/\.\d{3}Z$/, "Z")
}

function text(value: unknown): string {
  return typeof value === "string" ? value.trim() : ""
}

function normalEmail(value: unknown): string {
  return text(value).toLowerCase()
}

function isWholeIn(value: unknown, min: number, max: number): value is number {
  return typeof value === "number" && Number.isInteger(value) && value >= min && value <= max
}

function defaultIntegrations(): Json {
  return {
    webhook_url: "",
    discord_webhook_url: "",
    telegram_bot_token: "",
    telegram_chat_id: "",
    bot_alert_prefix: "",
    bot_alert_events: ["security_alert"],
  }
}

function defaultPortal(name: string, slug: string, supportEmail: string): Json & { tickets: Json[] } {
  return {
    enabled: false,
    brand_name: name,
    hero_title: `Welcome to ${name}`,
    hero_text: "Manage your licence, devices and downloads.",
    support_email: supportEmail,
    logo_url: "",
    accent_color: "",
    device_trust_enabled: false,
    passkeys_enabled: false,
    sso_enabled: false,
    custom_domain: "",
    slug,
    tickets: [],
  }
}

function slugOf(name: string, id: string): string {
  const base = name.toLowerCase().replace(/[^a-z0-9]+/g, "-").replace(/^-+|-+$/g, "").slice(0, 32)
  return base ? `${base}-${id.slice(-4)}` : id
}

function prefixOf(name: string): string {
  const initials = name
    .split(/[^A-Za-z0-9]+/)
    .filter(Boolean)
    .map((word) => word[0].toUpperCase())
    .join("")
    .slice(0, 4)
  return initials || "W"
}

// Customers whose payments keep failing, worst first: two failures ask for a review, four are high risk.
function fraudQueue(orders: Json[]): Json[] {
  const byCustomer = new Map<string, { customer_email: string; attempts: number; failed: number; paid: number; last_order_at: string }>()
  for (const order of orders) {
    const email = text(order.customer_email)
    if (!email) continue
    const entry = byCustomer.get(email) ?? { customer_email: email, attempts: 0, failed: 0, paid: 0, last_order_at: "" }
    entry.attempts += 1
    if (order.status === "failed") entry.failed += 1
    if (order.status === "paid") entry.paid += 1
    const at = text(order.created_at)
    if (at > entry.last_order_at) entry.last_order_at = at
    byCustomer.set(email, entry)
  }
  return [...byCustomer.values()]
    .filter((e) => e.failed >= 2)
    .sort((a, b) => b.failed - a.failed || b.last_order_at.localeCompare(a.last_order_at))
    .map((e) => ({ ...e, risk_level: e.failed >= 4 ? "high" : "review" }))
}

export class DevState {
  #accounts: AccountRecord[]
  #sessions: SessionRecord[]
  #apps: AppRecord[]
  #mailbox: MailMessage[]
  #key: SigningKey
  #now: () => number
  #log: (line: string) => void
  #codeTtlMs: number
  #maxCodeAttempts: number
  #sessionTtlMs: number
  #entitlementTtlSeconds: number

  private constructor(snapshot: Snapshot, options: StateOptions) {
    const copy = structuredClone(snapshot)
    this.#accounts = copy.accounts
    this.#sessions = copy.sessions
    this.#apps = copy.apps
    this.#mailbox = copy.mailbox
    this.#key = loadOrCreateSigningKey(copy.signing_key_pem || undefined)
    this.#now = options.now ?? Date.now
    this.#log = options.log ?? (() => {})
    this.#codeTtlMs = options.codeTtlMs ?? 15 * 60_000
    this.#maxCodeAttempts = options.maxCodeAttempts ?? 5
    this.#sessionTtlMs = options.sessionTtlMs ?? 30 * 24 * 3_600_000
    this.#entitlementTtlSeconds = options.entitlementTtlSeconds ?? 24 * 3600
  }

  static restore(snapshot: Snapshot, options: StateOptions = {}): DevState {
    if (!snapshot || snapshot.version !== 1 || !Array.isArray(snapshot.accounts)) {
      throw new Error("not a dev service state file (version 1)")
    }
    // Files written before a member existed get that member's empty default.
    const apps = snapshot.apps.map((app) => ({
      ...DevState.#blankApp(app.id, app.name, app.use_case, app.owner_id, app.created_at, ""),
      ...app,
    }))
    return new DevState({ ...snapshot, apps }, options)
  }

  // Builds the in-memory state from a fixture; every fixture account gets the given password.
  static seed(fixture: Fixture, password: string, options: StateOptions = {}): DevState {
    const now = options.now ?? Date.now
    const created = stamp(now())
    const passwordHash = hashPassword(password)
    const accounts: AccountRecord[] = fixture.accounts.map((a) => ({
      id: a.id,
      email: a.email.toLowerCase(),
      username: a.username,
      display_name: a.display_name ?? a.username,
      password_hash: passwordHash,
      email_verified: a.email_verified ?? true,
      created_at: a.created_at ?? created,
      verification: null,
      email_change: null,
    }))
    const emailOf = (id: string) => accounts.find((a) => a.id === id)?.email ?? ""
    const apps: AppRecord[] = fixture.apps.map((f) => {
      const app = DevState.#blankApp(f.id, f.name, f.use_case ?? "general", f.owner_id, f.created_at ?? created, emailOf(f.owner_id))
      Object.assign(app, {
        key_prefix: f.key_prefix ?? app.key_prefix,
        client_token: f.client_token ?? app.client_token,
        users: f.users ?? [],
        vars: f.vars ?? [],
        sessions_count: f.sessions_count ?? 0,
        logs: (f.logs ?? []).map((l) => ({ ...DevState.#blankLog(), ...l })),
        growth: { ...app.growth, ...f.growth },
        portal: { ...app.portal, ...f.portal },
        team: { ...app.team, ...f.team },
        releases: { ...app.releases, ...f.releases },
        storefront: { ...app.storefront, ...f.storefront },
      })
      app.members = (f.members ?? []).map((m) => ({
        id: newId("mem_"),
        account_id: m.account_id,
        role: m.role,
        permissions: rolePreset(m.role),
        added_at: m.added_at ?? created,
      }))
      app.keys = (f.keys ?? []).map((k) => ({
        id: k.id ?? newId("key_"),
        key: k.key ?? licenseKeyText(app.key_prefix),
        note: k.note ?? "",
        revoked: k.revoked ?? false,
        paused: k.paused ?? false,
        first_hwid: k.first_hwid ?? null,
        first_ip: k.first_ip ?? null,
        max_activations: k.max_activations ?? 1,
        duration_days: k.duration_days ?? null,
        expires_at: k.expires_at ?? null,
        created_at: k.created_at ?? created,
      }))
      return app
    })
    return new DevState({ version: 1, signing_key_pem: "", accounts, sessions: [], apps, mailbox: [] }, options)
  }

  static #blankApp(id: string, name: string, useCase: string, ownerId: string, createdAt: string, ownerEmail: string): AppRecord {
    return {
      id,
      name,
      use_case: useCase,
      owner_id: ownerId,
      created_at: createdAt,
      key_prefix: prefixOf(name),
      client_token: newToken("ct_"),
      members: [],
      keys: [],
      logs: [],
      users: [],
      vars: [],
      sessions_count: 0,
      integrations: defaultIntegrations(),
      growth: { flags: [], entitlements: [] },
      portal: defaultPortal(name, slugOf(name, id), ownerEmail),
      team: { invites: [], approvals: [] },
      releases: { channels: [], history: [] },
      storefront: { products: [], coupons: [], affiliates: [], orders: [] },
    }
  }

  static #blankLog(): LogRecord {
    return {
      id: newId("log_"), event: "", summary: "", category: "general", ip: "", actor_email: "", actor_role: "",
      subject_type: "", subject_key: "", created_at: "",
    }
  }

  snapshot(): Snapshot {
    return structuredClone({
      version: 1,
      signing_key_pem: this.#key.privateKeyPem,
      accounts: this.#accounts,
      sessions: this.#sessions,
      apps: this.#apps,
      mailbox: this.#mailbox,
    })
  }

  get publicKeyPem(): string {
    return this.#key.publicKeyPem
  }

  // ---- mail ---------------------------------------------------------------------------------------

  mailbox(email: unknown): MailMessage[] {
    const to = normalEmail(email)
    return this.#mailbox.filter((m) => !to || m.to === to).map((m) => ({ ...m }))
  }

  #send(to: string, purpose: string, subject: string, body: string, code: string | null): void {
    this.#mailbox.push({ id: newId("mail_"), to, subject, text: body, code, purpose, created_at: stamp(this.#now()) })
    if (this.#mailbox.length > MAILBOX_LIMIT) this.#mailbox.splice(0, this.#mailbox.length - MAILBOX_LIMIT)
    this.#log(`[mail] to ${to}: ${subject}${code ? ` (code ${code})` : ""}`)
  }

  #issueCode(to: string, purpose: string, subject: string, intro: string): CodeRecord {
    const code = sixDigitCode()
    const minutes = Math.round(this.#codeTtlMs / 60_000)
    this.#send(to, purpose, subject, `${intro}\n\nYour code is ${code}. It expires in ${minutes} minutes.`, code)
    return { digest: digest(code), expires_at: this.#now() + this.#codeTtlMs, attempts: 0 }
  }

  // Wrong guesses count against the code; once used up the code is dead and a new one must be sent.
  #checkCode(record: CodeRecord | null, code: unknown): void {
    if (!record) throw badRequest("No code is waiting for this address. Request a new one.")
    if (this.#now() > record.expires_at) throw badRequest("This code has expired. Request a new one.")
    if (record.attempts >= this.#maxCodeAttempts) throw badRequest("Too many attempts. Request a new code.")
    const typed = text(code)
    if (!/^\d{6}$/.test(typed) || !sameDigest(typed, record.digest)) {
      record.attempts += 1
      throw badRequest("That code is not correct.")
    }
  }

  // ---- accounts and sessions ----------------------------------------------------------------------

  #accountByEmail(email: string): AccountRecord | undefined {
    return this.#accounts.find((a) => a.email === email)
  }

  #accountByIdentifier(identifier: string): AccountRecord | undefined {
    const wanted = identifier.toLowerCase()
    return this.#accounts.find((a) => (wanted.includes("@") ? a.email === wanted : a.username.toLowerCase() === wanted))
  }

  #accountView(account: AccountRecord): Json {
    const change = account.email_change
    return {
      id: account.id,
      email: account.email,
      username: account.username,
      display_name: account.display_name,
      email_verified: account.email_verified,
      created_at: account.created_at,
      email_change: {
        pending: Boolean(change),
        new_email: change?.new_email ?? "",
        current_confirmed: change?.current_confirmed ?? false,
        new_confirmed: change?.new_confirmed ?? false,
      },
      pending_email: change?.new_email ?? "",
      pending_email_old_verified: change?.current_confirmed ?? false,
      pending_email_new_verified: change?.new_confirmed ?? false,
    }
  }

  register(body: Json): Json {
    const email = normalEmail(body.email)
    const username = text(body.username)
    const password = typeof body.password === "string" ? body.password : ""
    if (!EMAIL_PATTERN.test(email) || email.length > 254) throw badRequest("Enter a valid email address.")
    if (!USERNAME_PATTERN.test(username)) {
      throw badRequest("Username must be 3 to 32 letters, digits, dots, dashes or underscores.")
    }
    if (password.length < 8) throw badRequest("Password must be at least 8 characters.")
    if (password.length > 200) throw badRequest("Password must be at most 200 characters.")
    if (body.agree_tos !== true) throw badRequest("You must accept the Terms of Service.")
    if (this.#accountByEmail(email)) throw conflict("An account with this email already exists.")
    if (this.#accountByIdentifier(username)) throw conflict("That username is taken.")
    const account: AccountRecord = {
      id: newId("acct_"),
      email,
      username,
      display_name: username,
      password_hash: hashPassword(password),
      email_verified: false,
      created_at: stamp(this.#now()),
      verification: null,
      email_change: null,
    }
    account.verification = this.#verificationCode(email)
    this.#accounts.push(account)
    return { email, message: "Account created. Check your email for the verification code." }
  }

  #verificationCode(email: string): CodeRecord {
    return this.#issueCode(email, "verify_email", "Confirm your Corvane account", "Confirm your e-mail address to finish signing up.")
  }

  async verifyCode(body: Json, deviceHeader: string): Promise<Json> {
    const account = this.#accountByEmail(normalEmail(body.email))
    if (!account) throw badRequest("No code is waiting for this address. Request a new one.")
    if (account.email_verified) throw conflict("This email is already verified. Sign in instead.")
    this.#checkCode(account.verification, body.code)
    account.email_verified = true
    account.verification = null
    return { message: "Email verified.", ...(await this.#openSession(account, deviceHeader, body.device_name)) }
  }

  // Answers the same whether or not the address has an account waiting, so it reveals nothing.
  resendVerification(body: Json): Json {
    const email = normalEmail(body.email)
    if (!EMAIL_PATTERN.test(email)) throw badRequest("Enter a valid email address.")
    const account = this.#accountByEmail(email)
    if (account && !account.email_verified) account.verification = this.#verificationCode(email)
    return { message: "If that address is waiting for verification, a new code is on its way." }
  }

  async login(body: Json, deviceHeader: string): Promise<Json> {
    const identifier = text(body.identifier)
    const password = typeof body.password === "string" ? body.password : ""
    if (!identifier || !password) throw badRequest("Enter your email or username and your password.")
    const account = this.#accountByIdentifier(identifier)
    // Check a hash even for unknown names so both failures take the same time.
    const ok = verifyPassword(password, account?.password_hash ?? dummyHash())
    if (!account || !ok) throw unauthorized("Invalid email, username or password.")
    if (!account.email_verified) {
      account.verification = this.#verificationCode(account.email)
      return {
        requires_verification: true,
        email: account.email,
        message: "Confirm your email first. We sent you a new verification code.",
      }
    }
    return { message: "Signed in.", ...(await this.#openSession(account, deviceHeader, body.device_name)) }
  }

  forgot(body: Json): Json {
    const email = normalEmail(body.email)
    if (!EMAIL_PATTERN.test(email)) throw badRequest("Enter a valid email address.")
    if (this.#accountByEmail(email)) {
      this.#send(
        email,
        "password_reset",
        "Reset your Corvane password",
        "Someone asked to reset the password of this account. The reset page belongs to the hosted service; " +
          "this development service only records the message.",
        null,
      )
    }
    return { message: "If that account exists, we sent a reset link." }
  }

  async #openSession(account: AccountRecord, deviceHeader: string, deviceName: unknown): Promise<Json> {
    const token = newToken("cvt_")
    // Keep the page's device id when it sent a sane one; otherwise assign one.
    const deviceId = /^[A-Za-z0-9_-]{1,64}$/.test(deviceHeader) ? deviceHeader : newDeviceId()
    this.#sessions.push({
      token_digest: digest(token),
      account_id: account.id,
      device_id: deviceId,
      device_name: text(deviceName).slice(0, 80),
      created_at: stamp(this.#now()),
      expires_at: this.#now() + this.#sessionTtlMs,
    })
    return { token, ...(await this.#sessionMaterial(account, deviceId)) }
  }

  async #sessionMaterial(account: AccountRecord, deviceId: string): Promise<Json> {
    const entitlement = await signEntitlement(this.#key, {
      sub: account.id,
      email: account.email,
      ttlSeconds: this.#entitlementTtlSeconds,
    })
    return {
      account: this.#accountView(account),
      entitlement,
      security: { public_key_pem: this.#key.publicKeyPem },
      session: { device_id: deviceId },
    }
  }

  #session(token: string): SessionRecord {
    if (!token) throw unauthorized("Sign in to continue.")
    const session = this.#sessions.find((s) => sameDigest(token, s.token_digest))
    if (!session) throw unauthorized("Your session has ended. Sign in again.")
    if (this.#now() > session.expires_at) {
      this.#sessions = this.#sessions.filter((s) => s !== session)
      throw unauthorized("Your session has expired. Sign in again.")
    }
    return session
  }

  #signedIn(token: string): AccountRecord {
    const session = this.#session(token)
    const account = this.#accounts.find((a) => a.id === session.account_id)
    if (!account) throw unauthorized("Your session has ended. Sign in again.")
    return account
  }

  logout(token: string): Json {
    const session = this.#session(token)
    this.#sessions = this.#sessions.filter((s) => s !== session)
    return { message: "Signed out." }
  }

  async me(token: string): Promise<Json> {
    const session = this.#session(token)
    return this.#sessionMaterial(this.#signedIn(token), session.device_id)
  }

  account(token: string): Json {
    return { account: this.#accountView(this.#signedIn(token)) }
  }

  // ---- e-mail change ------------------------------------------------------------------------------

  requestEmailChange(token: string, body: Json): Json {
    const account = this.#signedIn(token)
    const newEmail = normalEmail(body.new_email)
    if (!EMAIL_PATTERN.test(newEmail) || newEmail.length > 254) throw badRequest("Enter a valid email address.")
    if (newEmail === account.email) throw badRequest("That is already your email address.")
    if (this.#accountByEmail(newEmail)) throw conflict("That email address is already in use.")
    account.email_change = {
      new_email: newEmail,
      requested_at: stamp(this.#now()),
      current: this.#changeCode(account.email, "current", newEmail),
      new: this.#changeCode(newEmail, "new", newEmail),
      current_confirmed: false,
      new_confirmed: false,
    }
    return { message: "Verification codes sent.", account: this.#accountView(account) }
  }

  #changeCode(to: string, side: "current" | "new", newEmail: string): CodeRecord {
    return side === "current"
      ? this.#issueCode(to, "email_change_current", "Confirm your Corvane email change", `You asked to move your account to ${newEmail}.`)
      : this.#issueCode(to, "email_change_new", "Confirm your new Corvane email", "Confirm this address for your Corvane account.")
  }

  #pendingChange(account: AccountRecord): EmailChange {
    if (!account.email_change) throw conflict("No email change is pending.")
    return account.email_change
  }

  resendEmailChange(token: string, body: Json): Json {
    const account = this.#signedIn(token)
    const change = this.#pendingChange(account)
    const target = body.target
    if (target !== "current" && target !== "new" && target !== "both") {
      throw badRequest('Choose which code to resend: "current", "new" or "both".')
    }
    const sides = (target === "both" ? ["current", "new"] : [target]) as ("current" | "new")[]
    const open = sides.filter((side) => !change[`${side}_confirmed`])
    if (!open.length) throw conflict(target === "current" ? "Your current email is already confirmed." : target === "new" ? "Your new email is already confirmed." : "Both addresses are already confirmed.")
    for (const side of open) {
      change[side] = this.#changeCode(side === "current" ? account.email : change.new_email, side, change.new_email)
    }
    return {
      message: open.length > 1 ? "Verification codes sent." : "Verification code sent.",
      account: this.#accountView(account),
    }
  }

  verifyEmailChange(token: string, side: "current" | "new", body: Json): Json {
    const account = this.#signedIn(token)
    const change = this.#pendingChange(account)
    if (change[`${side}_confirmed`]) {
      throw conflict(side === "current" ? "Your current email is already confirmed." : "Your new email is already confirmed.")
    }
    this.#checkCode(change[side], body.code)
    change[`${side}_confirmed`] = true
    change[side] = null
    let message = side === "current" ? "Current email confirmed." : "New email confirmed."
    if (change.current_confirmed && change.new_confirmed) {
      // Someone may have taken the address while the change waited.
      if (this.#accountByEmail(change.new_email)) {
        account.email_change = null
        throw conflict("That email address is already in use. The change was cancelled.")
      }
      account.email = change.new_email
      account.email_verified = true
      account.email_change = null
      message = `Email changed to ${account.email}.`
    }
    return { message, account: this.#accountView(account) }
  }

  cancelEmailChange(token: string): Json {
    const account = this.#signedIn(token)
    this.#pendingChange(account)
    account.email_change = null
    return { message: "Pending email change cancelled.", account: this.#accountView(account) }
  }

  // ---- apps and access ----------------------------------------------------------------------------

  #access(app: AppRecord, account: AccountRecord): Access | null {
    if (app.owner_id === account.id) {
      return { role: "owner", source: "owner", isOwner: true, permissions: rolePreset("owner") }
    }
    const member = app.members.find((m) => m.account_id === account.id)
    if (!member) return null
    return { role: member.role, source: "team", isOwner: false, permissions: member.permissions }
  }

  #can(access: Access, code: string): boolean {
    return access.isOwner || access.permissions[code] === true
  }

  #flags(access: Access): Json {
    return {
      is_owner: access.isOwner,
      permissions: { ...access.permissions },
      can_edit: this.#can(access, "edit_app"),
      can_admin: access.isOwner || access.role === "admin",
      can_manage_members: this.#can(access, "manage_members"),
      can_support: this.#can(access, "manage_support"),
      can_manage_growth: this.#can(access, "manage_growth"),
      can_manage_billing: this.#can(access, "manage_billing"),
      can_export_invoices: this.#can(access, "export_invoices"),
      access_role: access.role,
      access_label: roleLabel(access.role),
      access_source: access.source,
    }
  }

  #appView(app: AppRecord, access: Access): Json {
    const owner = this.#accounts.find((a) => a.id === app.owner_id)
    const view: Json = {
      id: app.id,
      name: app.name,
      use_case: app.use_case,
      created_at: app.created_at,
      key_prefix: app.key_prefix,
      owner_email: owner?.email ?? "",
      ...this.#flags(access),
    }
    // Only people who may edit the app get its client token.
    if (view.can_edit) view.client_token = app.client_token
    return view
  }

  #visibleApps(account: AccountRecord): { app: AppRecord; access: Access }[] {
    const owned: { app: AppRecord; access: Access }[] = []
    const shared: { app: AppRecord; access: Access }[] = []
    for (const app of this.#apps) {
      const access = this.#access(app, account)
      if (access) (access.isOwner ? owned : shared).push({ app, access })
    }
    return [...owned, ...shared]
  }

  // Unknown and foreign apps look the same, so ids of other people's apps can't be probed.
  #open(token: string, appId: string): { account: AccountRecord; app: AppRecord; access: Access } {
    const account = this.#signedIn(token)
    const app = this.#apps.find((a) => a.id === appId)
    const access = app && this.#access(app, account)
    if (!app || !access) throw notFound("App not found.")
    return { account, app, access }
  }

  #require(access: Access, code: string, message: string): void {
    if (!this.#can(access, code)) throw forbidden(message)
  }

  #record(app: AppRecord, account: AccountRecord, access: Access, ip: string, entry: Partial<LogRecord>): void {
    app.logs.push({
      ...DevState.#blankLog(),
      ip,
      actor_email: account.email,
      actor_role: access.role,
      created_at: stamp(this.#now()),
      ...entry,
    })
  }

  listApps(token: string): Json {
    const account = this.#signedIn(token)
    return { apps: this.#visibleApps(account).map(({ app, access }) => this.#appView(app, access)) }
  }

  createApp(caller: Caller, body: Json): Json {
    const account = this.#signedIn(caller.token)
    const name = text(body.name)
    if (!name) throw badRequest("App name is required.")
    if (name.length > 80) throw badRequest("App name must be at most 80 characters.")
    const useCase = body.use_case === undefined ? "general" : body.use_case
    if (!isAppType(useCase)) throw badRequest("Choose a use case from the list.")
    const id = newId("app_")
    const app = DevState.#blankApp(id, name, useCase, account.id, stamp(this.#now()), account.email)
    this.#apps.push(app)
    const access = this.#access(app, account)!
    this.#record(app, account, access, caller.ip, {
      event: "app_create", category: "app", summary: `Created app ${name}`, subject_type: "app", subject_key: id,
    })
    return { message: "App created.", app: this.#appView(app, access) }
  }

  appDetail(token: string, appId: string): Json {
    const { app, access } = this.#open(token, appId)
    return {
      app: this.#appView(app, access),
      key_stats: {
        total: app.keys.length,
        active: app.keys.filter((k) => !k.revoked && !k.paused).length,
        paused: app.keys.filter((k) => k.paused && !k.revoked).length,
        revoked: app.keys.filter((k) => k.revoked).length,
      },
      user_stats: { total: app.users.length },
      vars_count: app.vars.length,
      sessions_count: app.sessions_count,
      last_logs: this.#newestLogs(app, 10).map((l) => ({ id: l.id, event: l.event, ip: l.ip, created_at: l.created_at, summary: l.summary })),
    }
  }

  #newestLogs(app: AppRecord, limit: number): LogRecord[] {
    return [...app.logs].sort((a, b) => b.created_at.localeCompare(a.created_at)).slice(0, limit)
  }

  // Without view_keys the list is empty rather than refused: the page loads it with the app detail
  // and would otherwise fail to open the app at all for, say, a billing-only teammate.
  listKeys(token: string, appId: string): Json {
    const { app, access } = this.#open(token, appId)
    if (!this.#can(access, "view_keys")) return { keys: [], hidden: true }
    return { keys: [...app.keys].reverse().map((k) => ({ ...k, status: k.revoked ? "revoked" : k.paused ? "paused" : "active" })) }
  }

  generateKeys(caller: Caller, appId: string, body: Json): Json {
    const { account, app, access } = this.#open(caller.token, appId)
    this.#require(access, "generate_keys", "Your role cannot generate keys for this app.")
    if (!isWholeIn(body.qty, 1, 200)) throw badRequest("Quantity must be a whole number from 1 to 200.")
    const duration = body.duration_days ?? null
    if (duration !== null && !isWholeIn(duration, 1, 3650)) {
      throw badRequest("Duration must be a whole number of days from 1 to 3650, or empty for keys that never expire.")
    }
    if (!isWholeIn(body.max_activations, 1, 50)) throw badRequest("Max activations must be a whole number from 1 to 50.")
    if (body.note !== undefined && body.note !== null && typeof body.note !== "string") throw badRequest("Note must be text.")
    const note = text(body.note)
    if (note.length > 200) throw badRequest("Note must be at most 200 characters.")
    const prefix = text(body.prefix).toUpperCase() || app.key_prefix
    if (!/^[A-Z0-9]{1,12}$/.test(prefix)) throw badRequest("Prefix may hold only letters and digits, at most 12.")
    const now = this.#now()
    const created: KeyRecord[] = []
    for (let i = 0; i < body.qty; i++) {
      created.push({
        id: newId("key_"),
        key: licenseKeyText(prefix),
        note,
        revoked: false,
        paused: false,
        first_hwid: null,
        first_ip: null,
        max_activations: body.max_activations,
        duration_days: duration,
        expires_at: duration === null ? null : stamp(now + duration * 86_400_000),
        created_at: stamp(now),
      })
    }
    app.keys.push(...created)
    const count = created.length
    this.#record(app, account, access, caller.ip, {
      event: "key_generate", category: "keys", summary: `Generated ${count} key${count === 1 ? "" : "s"}`,
      subject_type: "key", subject_key: created[0].key,
    })
    return {
      message: `Generated ${count} key${count === 1 ? "" : "s"}.`,
      generated: created.map((k) => k.key),
    }
  }

  keyAction(caller: Caller, appId: string, keyId: string, action: string): Json {
    const { account, app, access } = this.#open(caller.token, appId)
    if (!(keyActions as readonly string[]).includes(action)) throw notFound("Unknown key action.")
    this.#require(access, "manage_key_actions", "Only admins and owners can change keys after creation.")
    const key = app.keys.find((k) => k.id === keyId)
    if (!key) throw notFound("Key not found.")
    let message: string
    switch (action as KeyAction) {
      case "revoke":
        if (key.revoked) throw conflict("This key is already revoked.")
        key.revoked = true
        key.paused = false
        message = "Key revoked."
        break
      case "pause":
        if (key.revoked) throw conflict("A revoked key cannot be paused.")
        if (key.paused) throw conflict("This key is already paused.")
        key.paused = true
        message = "Key paused."
        break
      case "resume":
        if (key.revoked) throw conflict("A revoked key cannot be resumed.")
        if (!key.paused) throw conflict("This key is not paused.")
        key.paused = false
        message = "Key resumed."
        break
      case "reset-hwid":
        key.first_hwid = null
        message = "Hardware binding reset."
        break
      case "reset-ip":
        if (app.use_case !== "website") throw badRequest("IP binding applies only to website apps.")
        key.first_ip = null
        message = "IP binding reset."
        break
    }
    const code = `key_${action.replace("-", "_")}`
    this.#record(app, account, access, caller.ip, {
      event: code, category: "keys", summary: message.replace(/\.$/, ""), subject_type: "key", subject_key: key.key,
    })
    return { message }
  }

  integrations(token: string, appId: string): Json {
    const { app, access } = this.#open(token, appId)
    const flags = this.#flags(access)
    const settings = { ...app.integrations }
    // The bot token is a credential: only people who may change the settings see it.
    if (!flags.can_edit) settings.telegram_bot_token = ""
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

  workspaceOps(token: string, appId: string): Json {
    const { account, app, access } = this.#open(token, appId)
    const canManageMembers = this.#can(access, "manage_members")
    const owner = this.#accounts.find((a) => a.id === app.owner_id)
    const ownerRow = owner && {
      id: owner.id, email: owner.email, display_name: owner.display_name, role: "owner", role_label: "Owner",
      email_verified: owner.email_verified, permissions: rolePreset("owner"), mutable: false, is_owner: true,
    }
    const memberRows = app.members.map((m) => {
      const person = this.#accounts.find((a) => a.id === m.account_id)
      return {
        id: m.id, email: person?.email ?? "", display_name: person?.display_name ?? "", role: m.role,
        role_label: roleLabel(m.role), email_verified: person?.email_verified ?? false, permissions: { ...m.permissions },
        mutable: canManageMembers && m.account_id !== account.id, is_owner: false,
      }
    })
    const activity = this.#newestLogs(app, 50)
    const byActor = new Map<string, { actor_email: string; actor_role: string; event_count: number; last_seen_at: string }>()
    for (const log of activity) {
      if (!log.actor_email) continue
      const entry = byActor.get(log.actor_email)
      if (entry) entry.event_count += 1
      else byActor.set(log.actor_email, { actor_email: log.actor_email, actor_role: log.actor_role, event_count: 1, last_seen_at: log.created_at })
    }
    const orders = app.storefront.orders
    const paid = orders.filter((o) => o.status === "paid")
    const revenue = paid.reduce((sum, o) => sum + Number(o.final_amount_usd ?? 0), 0)
    const portalUrl = `/portal/${app.portal.slug}`
    return {
      app: this.#appView(app, access),
      growth: {
        flag_count: app.growth.flags.length,
        entitlement_count: app.growth.entitlements.length,
        flags: structuredClone(app.growth.flags),
      },
      portal: {
        ...structuredClone(app.portal),
        ticket_count: app.portal.tickets.length,
        public_url: app.portal.custom_domain ? `https://${app.portal.custom_domain}` : portalUrl,
        url: portalUrl,
        store_url: `/store/${app.portal.slug}`,
      },
      team: {
        members: ownerRow ? [ownerRow, ...memberRows] : memberRows,
        invites: structuredClone(app.team.invites),
        approvals: structuredClone(app.team.approvals),
        activity_by_teammate: [...byActor.values()],
        activity: activity.map((l) => ({
          id: l.id, summary: l.summary, action: l.event, category: l.category, actor_email: l.actor_email,
          actor_role: l.actor_role, created_at: l.created_at, subject_type: l.subject_type, subject_key: l.subject_key,
        })),
        role_options: roleOptions(),
      },
      releases: structuredClone(app.releases),
      storefront: {
        summary: {
          product_count: app.storefront.products.length,
          revenue_usd: revenue.toFixed(2),
          pending_orders: orders.filter((o) => o.status === "pending").length,
        },
        providers: storeProviders.map((p) => ({ ...p })),
        products: structuredClone(app.storefront.products),
        coupons: structuredClone(app.storefront.coupons),
        affiliates: structuredClone(app.storefront.affiliates),
        orders: structuredClone(orders),
        fraud_queue: fraudQueue(orders),
      },
    }
  }

  // ---- overview -----------------------------------------------------------------------------------

  overview(token: string): Json {
    const account = this.#signedIn(token)
    const visible = this.#visibleApps(account)
    const owned = visible.filter((v) => v.access.isOwner).map((v) => v.app)
    const keys = visible.flatMap((v) => v.app.keys)
    const activeKeys = keys.filter((k) => !k.revoked && !k.paused).length
    const users = visible.flatMap((v) => v.app.users.map((u) => ({ ...u, app_name: v.app.name })))
    const logs = visible.flatMap((v) => v.app.logs.map((l) => ({ ...l, app_name: v.app.name })))
    const openTickets = visible.flatMap((v) => v.app.portal.tickets).filter((t) => t.status !== "resolved" && t.status !== "closed")
    const paidRevenue = visible
      .flatMap((v) => v.app.storefront.orders)
      .filter((o) => o.status === "paid")
      .reduce((sum, o) => sum + Number(o.final_amount_usd ?? 0), 0)
    const newestFirst = (a: { created_at: string }, b: { created_at: string }) => b.created_at.localeCompare(a.created_at)
    const step = (label: string, description: string, done: boolean) => ({ label, description, done })
    return {
      apps: visible.map(({ app, access }) => this.#appView(app, access)),
      key_count: keys.length,
      cockpit_cards: [
        { label: "Apps", value: visible.length, sub: `${owned.length} owned, ${visible.length - owned.length} shared with you` },
        { label: "Active keys", value: activeKeys, sub: `${keys.length} issued in all` },
        { label: "End users", value: users.length, sub: "Across every app you can open" },
        { label: "Revenue", value: `$${paidRevenue.toFixed(2)}`, sub: `${openTickets.length} open support tickets` },
      ],
      launch_steps: [
        step("Verify your email", "Confirm the address on your account.", account.email_verified),
        step("Create your first app", "Register the application you want to protect.", owned.length > 0),
        step("Generate your first key", "Issue a licence key from the Keys tab.", owned.some((a) => a.keys.length > 0)),
        step("Add your first product", "Set up a product in the Store tab.", owned.some((a) => a.storefront.products.length > 0)),
        step("Publish your first release", "Put a build on a release channel.", owned.some((a) => a.releases.history.length > 0)),
        step("Invite a teammate", "Share an app from the Access tab.", owned.some((a) => a.members.length > 0 || a.team.invites.length > 0)),
      ],
      recent_logs: logs.sort(newestFirst).slice(0, 10).map((l) => ({ event: l.event, app_name: l.app_name, created_at: l.created_at, summary: l.summary })),
      recent_users: users.sort(newestFirst).slice(0, 8).map((u) => ({ username: u.username, app_name: u.app_name, created_at: u.created_at })),
    }
  }

  // ---- development helpers ------------------------------------------------------------------------

  // Gives another account a role on an app, as if the owner had invited them and they accepted.
  share(body: Json, ip: string): Json {
    const app = this.#apps.find((a) => a.id === text(body.app_id))
    if (!app) throw notFound("App not found.")
    const person = this.#accountByEmail(normalEmail(body.email))
    if (!person) throw notFound("No account uses that email.")
    if (!isTeamRole(body.role)) throw badRequest(`Role must be one of ${teamRoles.join(", ")}.`)
    if (person.id === app.owner_id) throw conflict("That account owns the app.")
    const role = body.role
    const permissions = cleanPermissionMap(body.permissions, rolePreset(role))
    let member = app.members.find((m) => m.account_id === person.id)
    if (member) Object.assign(member, { role, permissions })
    else {
      member = { id: newId("mem_"), account_id: person.id, role, permissions, added_at: stamp(this.#now()) }
      app.members.push(member)
    }
    const owner = this.#accounts.find((a) => a.id === app.owner_id)!
    this.#record(app, owner, this.#access(app, owner)!, ip, {
      event: "member_add", category: "team", summary: `Shared with ${person.email} as ${roleLabel(role)}`,
      subject_type: "member", subject_key: person.email,
    })
    return { message: `Shared ${app.name} with ${person.email} as ${roleLabel(role)}.`, member: { ...member } }
  }
}

export { HttpError }
