// The per-app permission catalogue, team roles and the preset each role starts with.

export const permissionCodes = [
  "view_overview", "edit_app", "view_team", "manage_members", "approve_destructive_actions", "request_destructive_actions",
  "view_keys", "generate_keys", "manage_key_actions", "view_support", "manage_support",
  "view_growth", "manage_growth", "manage_flags", "manage_portal", "view_releases", "manage_releases",
  "view_automation", "manage_automation", "view_analytics",
  "view_billing", "manage_billing", "manage_storefront", "manage_affiliates", "export_invoices",
  "view_auth", "manage_auth",
] as const
export type PermissionCode = (typeof permissionCodes)[number]
export type PermissionMap = Record<string, boolean>

export const teamRoles = ["viewer", "support_only", "billing_only", "editor", "admin"] as const
export type TeamRole = (typeof teamRoles)[number]
export type AccessRole = TeamRole | "owner"

export const appTypes = ["website", "game", "launcher", "hybrid", "api", "general"] as const

const VIEW_ALL: PermissionCode[] = [
  "view_overview", "view_team", "view_keys", "view_support", "view_growth", "view_releases",
  "view_automation", "view_analytics", "view_billing", "view_auth",
]

const presetGrants: Record<TeamRole, PermissionCode[]> = {
  viewer: ["view_overview", "view_team", "view_keys", "view_support", "view_growth", "view_releases", "view_analytics"],
  support_only: ["view_overview", "view_team", "view_keys", "view_support", "manage_support", "request_destructive_actions"],
  billing_only: ["view_overview", "view_billing", "manage_billing", "manage_storefront", "manage_affiliates", "export_invoices"],
  editor: [
    ...VIEW_ALL, "edit_app", "generate_keys", "manage_support", "manage_growth", "manage_flags", "manage_portal",
    "manage_releases", "manage_automation", "manage_storefront", "request_destructive_actions",
  ],
  admin: [...permissionCodes],
}

export function isTeamRole(value: unknown): value is TeamRole {
  return typeof value === "string" && (teamRoles as readonly string[]).includes(value)
}

export function isAppType(value: unknown): value is (typeof appTypes)[number] {
  return typeof value === "string" && (appTypes as readonly string[]).includes(value)
}

// A full map (every code present) so the page's checkboxes have a value for each.
export function rolePreset(role: AccessRole): PermissionMap {
  const granted = new Set<string>(role === "owner" ? permissionCodes : presetGrants[role])
  return Object.fromEntries(permissionCodes.map((code) => [code, granted.has(code)]))
}

export function roleOptions(): { code: TeamRole; label: string; permissions: PermissionMap }[] {
  return teamRoles.map((code) => ({ code, label: roleLabel(code), permissions: rolePreset(code) }))
}

export function roleLabel(role: string): string {
  return role
    .split(/[_\s-]+/)
    .filter(Boolean)
    .map((piece) => piece[0].toUpperCase() + piece.slice(1))
    .join(" ")
}

// Keeps only known codes with boolean values; anything else the caller sent is dropped.
export function cleanPermissionMap(value: unknown, fallback: PermissionMap): PermissionMap {
  if (!value || typeof value !== "object" || Array.isArray(value)) return { ...fallback }
  const source = value as Record<string, unknown>
  return Object.fromEntries(permissionCodes.map((code) => [code, source[code] === true]))
}
