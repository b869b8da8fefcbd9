// The service's data: the collections, seeding from a fixture, snapshot and restore, the clock and the
// mailbox. The areas (areas/*.ts) hold the rules; this file only keeps what they share.
import { blankLog } from "./access.ts"
import type { AccountChange } from "./areas/account.ts"
import { areas } from "./areas/index.ts"
import type { CodeRecord } from "./codes.ts"
import type { AttemptCount, Limit } from "./limits.ts"
import type { AppAreaData } from "./area.ts"
import { hashPasswordSync, loadOrCreateSigningKey, newId, newToken, type SigningKey } from "./security.ts"
import { rolePreset, type PermissionMap, type TeamRole } from "./permissions.ts"
import { checkRecords } from "./state-schema.ts"
import { normalEmail, stamp } from "./values.ts"

export interface AccountRecord {
  id: string
  email: string
  username: string
  display_name: string
  password_hash: string
  email_verified: boolean
  created_at: string
  verification: CodeRecord | null
  email_change: AccountChange | null
}

export interface SessionRecord {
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

export interface LogRecord {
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

export interface MemberRecord {
  id: string
  account_id: string
  role: TeamRole
  permissions: PermissionMap
  added_at: string
}

export interface EndUserRecord {
  id: string
  username: string
  created_at: string
}

// What every app has whatever areas exist; access (owner, members) and the log are read everywhere.
export interface AppCore {
  id: string
  name: string
  use_case: string
  owner_id: string
  created_at: string
  key_prefix: string
  client_token: string
  members: MemberRecord[]
  logs: LogRecord[]
  users: EndUserRecord[]
  vars: { name: string; value: string }[]
  sessions_count: number
}

export type AppRecord = AppCore & AppAreaData

export interface Snapshot {
  version: 1
  signing_key_pem: string
  accounts: AccountRecord[]
  sessions: SessionRecord[]
  apps: AppRecord[]
  mailbox: MailMessage[]
  // Guessing limits (limits.ts); files written before they existed have none.
  attempts?: Record<string, AttemptCount>
}

// Seed data: fixtures/demo.json for people, test/fixture.json for the tests. An area's member of an
// app takes the area's shape; what it leaves out keeps the area's empty default.
export type FixtureApp = Partial<Omit<AppCore, "members">> & {
  id: string
  name: string
  owner_id: string
  members?: { account_id: string; role: TeamRole; added_at?: string }[]
} & { [K in keyof AppAreaData]?: AppAreaData[K] extends (infer T)[] ? Partial<T>[] : Partial<AppAreaData[K]> }

export interface Fixture {
  accounts: { id: string; email: string; username: string; display_name?: string; email_verified?: boolean; created_at?: string }[]
  apps: FixtureApp[]
}

export interface StoreOptions {
  now?: () => number
  log?: (line: string) => void
  codeTtlMs?: number
  // Wrong codes per account and purpose (across resends) before it must wait codeLockoutMs.
  maxCodeAttempts?: number
  codeLockoutMs?: number
  // Failed sign-ins per account, and per caller address, before they must wait loginLockoutMs.
  maxLoginFailures?: number
  maxLoginFailuresPerAddress?: number
  loginLockoutMs?: number
  // Release checks per client token and caller address within releaseCheckWindowMs.
  maxReleaseChecks?: number
  releaseCheckWindowMs?: number
  sessionTtlMs?: number
  entitlementTtlSeconds?: number
}

const MAILBOX_LIMIT = 500

export class Store {
  accounts: AccountRecord[]
  sessions: SessionRecord[]
  apps: AppRecord[]
  attempts: Record<string, AttemptCount>
  readonly signingKey: SigningKey
  readonly log: (line: string) => void
  readonly codeTtlMs: number
  readonly limits: { code: Limit; loginAccount: Limit; loginAddress: Limit; releaseCheck: Limit }
  readonly sessionTtlMs: number
  readonly entitlementTtlSeconds: number
  #mailbox: MailMessage[]
  #now: () => number

  private constructor(snapshot: Snapshot, options: StoreOptions) {
    const copy = structuredClone(snapshot)
    this.accounts = copy.accounts
    this.sessions = copy.sessions
    this.apps = copy.apps
    this.#mailbox = copy.mailbox
    this.attempts = copy.attempts ?? {}
    this.signingKey = loadOrCreateSigningKey(copy.signing_key_pem || undefined)
    this.#now = options.now ?? Date.now
    this.log = options.log ?? (() => {})
    this.codeTtlMs = options.codeTtlMs ?? 15 * 60_000
    const loginWindowMs = options.loginLockoutMs ?? 15 * 60_000
    this.limits = {
      code: { max: options.maxCodeAttempts ?? 5, windowMs: options.codeLockoutMs ?? 15 * 60_000 },
      loginAccount: { max: options.maxLoginFailures ?? 10, windowMs: loginWindowMs },
      loginAddress: { max: options.maxLoginFailuresPerAddress ?? 50, windowMs: loginWindowMs },
      releaseCheck: { max: options.maxReleaseChecks ?? 60, windowMs: options.releaseCheckWindowMs ?? 10 * 60_000 },
    }
    this.sessionTtlMs = options.sessionTtlMs ?? 30 * 24 * 3_600_000
    this.entitlementTtlSeconds = options.entitlementTtlSeconds ?? 24 * 3600
  }

  // Throws with the reason when the snapshot is not a state this service wrote.
  static restore(snapshot: Snapshot, options: StoreOptions = {}): Store {
    const isObject = (value: unknown) => Boolean(value) && typeof value === "object" && !Array.isArray(value)
    if (!isObject(snapshot) || snapshot.version !== 1) throw new Error("it is not a dev service state file (version 1)")
    for (const member of ["accounts", "sessions", "apps", "mailbox"] as const) {
      const list: unknown = snapshot[member]
      if (!Array.isArray(list) || !list.every(isObject)) throw new Error(`its "${member}" is not a list of records`)
    }
    if (typeof snapshot.signing_key_pem !== "string") throw new Error('its "signing_key_pem" is not text')
    if (snapshot.attempts !== undefined && !isObject(snapshot.attempts)) throw new Error('its "attempts" is not a record')
    // Files written before a member existed get that member's empty default.
    const apps = snapshot.apps.map((app) => ({ ...blankApp(app, ""), ...app }))
    checkRecords({ ...snapshot, apps })
    const store = new Store({ ...snapshot, apps }, options)
    store.pruneSessions()
    return store
  }

  // Builds the in-memory state from a fixture; every fixture account gets the given password.
  static seed(fixture: Fixture, password: string, options: StoreOptions = {}): Store {
    const created = stamp((options.now ?? Date.now)())
    const passwordHash = hashPasswordSync(password)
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
    const apps = fixture.apps.map((f) => {
      const app = blankApp({ id: f.id, name: f.name, use_case: f.use_case ?? "general", owner_id: f.owner_id, created_at: f.created_at ?? created }, emailOf(f.owner_id))
      Object.assign(app, {
        key_prefix: f.key_prefix ?? app.key_prefix,
        client_token: f.client_token ?? app.client_token,
        users: f.users ?? [],
        vars: f.vars ?? [],
        sessions_count: f.sessions_count ?? 0,
        logs: (f.logs ?? []).map((l) => ({ ...blankLog(), ...l })),
      })
      app.members = (f.members ?? []).map((m) => ({
        id: newId("mem_"),
        account_id: m.account_id,
        role: m.role,
        permissions: rolePreset(m.role),
        added_at: m.added_at ?? created,
      }))
      for (const area of areas) area.seedApp?.(app, f, created)
      return app
    })
    return new Store({ version: 1, signing_key_pem: "", accounts, sessions: [], apps, mailbox: [] }, options)
  }

  snapshot(): Snapshot {
    return structuredClone({
      version: 1,
      signing_key_pem: this.signingKey.privateKeyPem,
      accounts: this.accounts,
      sessions: this.sessions,
      apps: this.apps,
      mailbox: this.#mailbox,
      attempts: this.attempts,
    })
  }

  get publicKeyPem(): string {
    return this.signingKey.publicKeyPem
  }

  // Sessions past their expiry are of no use to anyone; they go at start and whenever one is opened.
  pruneSessions(): void {
    const now = this.now()
    this.sessions = this.sessions.filter((s) => now <= s.expires_at)
  }

  // ---- clock --------------------------------------------------------------------------------------

  now(): number {
    return this.#now()
  }

  stamp(): string {
    return stamp(this.#now())
  }

  // ---- mailbox ------------------------------------------------------------------------------------

  mailbox(email: unknown): MailMessage[] {
    const to = normalEmail(email)
    return this.#mailbox.filter((m) => !to || m.to === to).map((m) => ({ ...m }))
  }

  send(to: string, purpose: string, subject: string, body: string, code: string | null = null): void {
    this.#mailbox.push({ id: newId("mail_"), to, subject, text: body, code, purpose, created_at: this.stamp() })
    if (this.#mailbox.length > MAILBOX_LIMIT) this.#mailbox.splice(0, this.#mailbox.length - MAILBOX_LIMIT)
    this.log(`[mail] to ${to}: ${subject}${code ? ` (code ${code})` : ""}`)
  }

  // ---- look-ups -----------------------------------------------------------------------------------

  accountById(id: string): AccountRecord | undefined {
    return this.accounts.find((a) => a.id === id)
  }

  accountByEmail(email: string): AccountRecord | undefined {
    return this.accounts.find((a) => a.email === email)
  }

  // An e-mail address (it holds "@") or a user name in any letter case.
  accountByIdentifier(identifier: string): AccountRecord | undefined {
    const wanted = identifier.toLowerCase()
    return this.accounts.find((a) => (wanted.includes("@") ? a.email === wanted : a.username.toLowerCase() === wanted))
  }

  // A new app of this account, with every area's empty data.
  addApp(core: Pick<AppCore, "id" | "name" | "use_case" | "owner_id">, owner: AccountRecord): AppRecord {
    const app = blankApp({ ...core, created_at: this.stamp() }, owner.email)
    this.apps.push(app)
    return app
  }
}

// An app with no keys, members or logs, and each area's empty member.
function blankApp(core: Pick<AppCore, "id" | "name" | "use_case" | "owner_id" | "created_at">, ownerEmail: string): AppRecord {
  const app: AppCore = {
    ...core,
    key_prefix: prefixOf(core.name),
    client_token: newToken("ct_"),
    members: [],
    logs: [],
    users: [],
    vars: [],
    sessions_count: 0,
  }
  return Object.assign(app, ...areas.map((area) => area.blankApp?.(app, ownerEmail) ?? {})) as AppRecord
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
