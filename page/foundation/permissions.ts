// Team roles, per-app permissions and the access tests every view applies.
import { titleCaseCode } from "./format"
import { isPlainObject } from "./records"
import type { Tone } from "./types"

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

export function roleTone(role: string | null | undefined): Extract<Tone, "ok" | "warn"> {
  const code = (role || "viewer").trim().toLowerCase()
  return code === "owner" || code === "admin" ? "ok" : "warn"
}

const OK_STATUSES = new Set(["paid", "active", "approved", "delivered", "resolved"])
const WARN_STATUSES = new Set(["pending", "queued", "retrying", "paused", "review"])

export function statusTone(status: string | null | undefined): Tone {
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
  const options = isPlainObject(payload) ? payload.role_options : undefined
  if (!Array.isArray(options)) return {}
  const match = options.find((option) => isPlainObject(option) && option.code === role)
  const permissions = match?.permissions
  return permissions && typeof permissions === "object" ? { ...permissions } : {}
}

export function permissionSummary(map: PermissionMap | null | undefined): string {
  if (!map) return "No custom permissions"
  const granted = Object.keys(map).filter((code) => map[code] === true)
  if (granted.length === 0) return "No permissions enabled"
  return granted.slice(0, 4).map(titleCaseCode).join(", ")
}

