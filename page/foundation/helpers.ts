// Shared role, permission, display and form helpers used by every view.
import { serviceOrigin } from "./api"

export type PillTone = "ok" | "warn" | "error"
export type PermissionMap = Record<string, boolean>

export const teamRoles = ["viewer", "support_only", "billing_only", "editor", "admin"] as const
export type TeamRole = (typeof teamRoles)[number]

export interface PermissionGroup {
  label: string
  permissions: { code: string; label: string }[]
}

export const permissionGroups: PermissionGroup[] = [
  {
    label: "Workspace",
    permissions: [
      { code: "view_overview", label: "View workspace overview" },
      { code: "edit_app", label: "Edit app settings" },
      { code: "view_team", label: "View team" },
      { code: "manage_members", label: "Manage members" },
      { code: "approve_destructive_actions", label: "Approve destructive actions" },
      { code: "request_destructive_actions", label: "Request destructive actions" },
    ],
  },
  {
    label: "Keys and support",
    permissions: [
      { code: "view_keys", label: "View keys" },
      { code: "generate_keys", label: "Generate keys" },
      { code: "manage_key_actions", label: "Revoke, pause, and reset keys" },
      { code: "view_support", label: "View support tickets" },
      { code: "manage_support", label: "Reply to support tickets" },
    ],
  },
  {
    label: "Growth and releases",
    permissions: [
      { code: "view_growth", label: "View feature flags and entitlements" },
      { code: "manage_growth", label: "Manage entitlements" },
      { code: "manage_flags", label: "Manage feature flags" },
      { code: "manage_portal", label: "Manage customer portal" },
      { code: "view_releases", label: "View release channels" },
      { code: "manage_releases", label: "Publish and roll back releases" },
    ],
  },
  {
    label: "Automation and analytics",
    permissions: [
      { code: "view_automation", label: "View automation" },
      { code: "manage_automation", label: "Manage automation" },
      { code: "view_analytics", label: "View observability" },
    ],
  },
  {
    label: "Billing and sales",
    permissions: [
      { code: "view_billing", label: "View billing and revenue" },
      { code: "manage_billing", label: "Manage billing" },
      { code: "manage_storefront", label: "Manage checkout and products" },
      { code: "manage_affiliates", label: "Manage affiliates and resellers" },
      { code: "export_invoices", label: "Export invoices" },
    ],
  },
  {
    label: "Identity and org auth",
    permissions: [
      { code: "view_auth", label: "View auth settings" },
      { code: "manage_auth", label: "Manage auth settings" },
    ],
  },
]

export const appTypes = [
  { value: "website", label: "Website" },
  { value: "game", label: "Game" },
  { value: "launcher", label: "Launcher" },
  { value: "hybrid", label: "Hybrid" },
  { value: "api", label: "API / SaaS" },
  { value: "general", label: "General" },
] as const

// The access members of an app record as the service sends them; everything is optional.
export interface AppAccess {
  is_owner?: boolean
  permissions?: PermissionMap | null
  can_edit?: boolean
  can_admin?: boolean
  can_manage_members?: boolean
  access_role?: string | null
  access_label?: string | null
  access_source?: string | null
  [member: string]: unknown
}

type Subject = AppAccess | null | undefined

export function hasPermission(subject: Subject, code: string | null | undefined): boolean {
  if (!subject || !code) return false
  if (subject.is_owner === true) return true
  return subject.permissions?.[code] === true
}

export function canEditApp(app: Subject): boolean {
  return !!app && (app.can_edit === true || app.is_owner === true)
}

export function canAdminApp(app: Subject): boolean {
  return !!app && (app.can_admin === true || app.can_manage_members === true || app.is_owner === true)
}

export function accessLabel(app: Subject): string {
  if (typeof app?.access_label === "string" && app.access_label !== "") return app.access_label
  return titleCaseCode(app?.access_role || "viewer")
}

export function roleTone(role: string | null | undefined): "ok" | "warn" {
  const code = (role || "viewer").trim().toLowerCase()
  return code === "owner" || code === "admin" ? "ok" : "warn"
}

const OK_STATUSES = new Set(["paid", "active", "approved", "delivered", "resolved"])
const WARN_STATUSES = new Set(["pending", "queued", "retrying", "paused", "review"])

export function statusTone(status: string | null | undefined): PillTone {
  const word = String(status ?? "").trim().toLowerCase()
  if (OK_STATUSES.has(word)) return "ok"
  if (WARN_STATUSES.has(word)) return "warn"
  return "error"
}

export function splitOwnedShared<T extends AppAccess>(apps: readonly T[]): { owned: T[]; shared: T[] } {
  const owned: T[] = []
  const shared: T[] = []
  for (const app of apps) {
    const source = app.access_source
    if (source === undefined || source === null || source === "owner") owned.push(app)
    else shared.push(app)
  }
  return { owned, shared }
}

export function rolePresetPermissions(payload: unknown, role: string): PermissionMap {
  const options = (payload as { role_options?: unknown } | null | undefined)?.role_options
  if (!Array.isArray(options)) return {}
  const match = options.find((option) => option && typeof option === "object" && option.code === role)
  const permissions = match?.permissions
  return permissions && typeof permissions === "object" ? { ...permissions } : {}
}

export function permissionSummary(map: PermissionMap | null | undefined): string {
  if (!map) return "No custom permissions"
  const granted = Object.keys(map).filter((code) => map[code] === true)
  if (granted.length === 0) return "No permissions enabled"
  return granted.slice(0, 4).map(titleCaseCode).join(", ")
}

function isBlank(value: unknown): boolean {
  return value === undefined || value === null || value === ""
}

export function dashIfEmpty(value: unknown): string {
  return isBlank(value) ? "-" : String(value)
}

export function emDashIfEmpty(value: unknown): string {
  return isBlank(value) ? "—" : String(value)
}

export function titleCaseCode(code: string | null | undefined): string {
  const pieces = String(code ?? "")
    .trim()
    .split(/[_\s-]+/)
    .filter(Boolean)
  if (pieces.length === 0) return "General"
  return pieces.map((piece) => piece.charAt(0).toUpperCase() + piece.slice(1)).join(" ")
}

export function prettyJson(value: unknown): string {
  return JSON.stringify(value, null, 2)
}

export function toFormTimestamp(timestamp: string | null | undefined): string {
  return String(timestamp ?? "").trim().slice(0, 16)
}

export function blankToNull(text: string | null | undefined): string | null {
  const trimmed = String(text ?? "").trim()
  return trimmed === "" ? null : trimmed
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value)
}

export function parseJsonObject(text: string, errorMessage: string): Record<string, unknown> {
  if (text.trim() === "") return {}
  let parsed: unknown
  try {
    parsed = JSON.parse(text)
  } catch {
    throw new Error(errorMessage)
  }
  if (!isPlainObject(parsed)) throw new Error(errorMessage)
  return parsed
}

export function parseMetadataText(text: string): Record<string, string> {
  if (text.trim() === "") return {}
  try {
    const parsed: unknown = JSON.parse(text)
    if (isPlainObject(parsed)) return parsed as Record<string, string>
  } catch {
    // Not JSON: read it as key: value lines.
  }
  const result: Record<string, string> = {}
  for (const rawLine of text.split(/\r?\n/)) {
    const line = rawLine.trim()
    if (line === "") continue
    const colon = line.indexOf(":")
    if (colon < 0) throw new Error("Metadata must be JSON or one key: value pair per line.")
    const key = line.slice(0, colon).trim()
    const value = line.slice(colon + 1).trim()
    if (key === "" || value === "") throw new Error("Each metadata line must look like key: value.")
    result[key] = value
  }
  return result
}

// Must be called straight from the click handler, before any await: the webview only grants the
// clipboard inside a user gesture. Failures are swallowed; callers confirm either way.
export function copyText(text: string): void {
  try {
    const clipboard = globalThis.navigator?.clipboard
    if (clipboard?.writeText) {
      void clipboard.writeText(text).catch(() => {})
      return
    }
  } catch {
    // fall through to the selection-based copy
  }
  copyWithSelection(text)
}

function copyWithSelection(text: string): void {
  try {
    const area = document.createElement("textarea")
    area.value = text
    area.setAttribute("readonly", "")
    area.style.position = "fixed"
    area.style.opacity = "0"
    document.body.appendChild(area)
    area.select()
    document.execCommand("copy")
    area.remove()
  } catch {
    // nothing more to try
  }
}

export function servicePageUrl(address: string): string {
  if (/^https?:\/\//i.test(address)) return address
  return serviceOrigin + (address.startsWith("/") ? "" : "/") + address
}

// Like copyText, call it directly in the click handler: new windows need the user gesture.
export function openServicePage(address: string | null | undefined): void {
  if (!address) return
  window.open(servicePageUrl(address), "_blank", "noopener,noreferrer")
}

export const CONTENT_SCROLL_ID = "shell-content"

export function scrollContentToTop(): void {
  const content = document.getElementById(CONTENT_SCROLL_ID)
  if (!content) return
  if (typeof content.scrollTo === "function") content.scrollTo({ top: 0, left: 0, behavior: "instant" as ScrollBehavior })
  else {
    content.scrollTop = 0
    content.scrollLeft = 0
  }
}

// The text a success notice shows: the service's own message, else the operation's fixed text.
export function messageOr(body: unknown, fallback: string): string {
  const message = (body as { message?: unknown } | null | undefined)?.message
  return typeof message === "string" && message ? message : fallback
}

// The text a view shows for a failure: an error object's message, else the view's own fallback
// (host failures arrive as plain texts and get the fallback).
export function failureText(failure: unknown, fallback: string): string {
  if (failure instanceof Error && failure.message) return failure.message
  return fallback
}
