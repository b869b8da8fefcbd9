// Records of the apps view as the service sends them, and the small pure rules around them.
// Service records are read defensively: a missing or mistyped member takes its default.

export interface AppRecord {
  id: string
  name?: string
  use_case?: string
  access_role?: string
  access_label?: string
  access_source?: string
  created_at?: string
  client_token?: string
  key_prefix?: string
  is_owner?: boolean
  can_edit?: boolean
  can_admin?: boolean
  can_manage_members?: boolean
  [member: string]: unknown
}

export interface LogEntry {
  event?: string
  ip?: string
  created_at?: string
}

export interface AppDetail {
  app?: AppRecord
  key_stats?: { total?: number }
  user_stats?: { total?: number }
  vars_count?: number
  sessions_count?: number
  last_logs?: LogEntry[]
}

export interface KeyRecord {
  id: string | number
  key?: string
  note?: string
  revoked?: boolean
  paused?: boolean
  first_hwid?: string
  first_ip?: string
  created_at?: string
}

// The workspace-ops record is handed on to the tab views untouched; each reads its own member.
export interface WorkspaceOps {
  app?: AppRecord
  growth?: unknown
  portal?: unknown
  team?: unknown
  releases?: unknown
  storefront?: unknown
  [member: string]: unknown
}

export type WorkspaceTab = "overview" | "keys" | "access" | "features" | "portal" | "store" | "releases" | "activity"

export const workspaceTabs: ReadonlyArray<{ key: WorkspaceTab; label: string }> = [
  { key: "overview", label: "Overview" },
  { key: "keys", label: "Keys" },
  { key: "access", label: "Access" },
  { key: "features", label: "Features" },
  { key: "portal", label: "Portal" },
  { key: "store", label: "Store" },
  { key: "releases", label: "Releases" },
  { key: "activity", label: "Activity" },
]

// An identifier always stays one path segment, whatever characters it holds ("a/b" must not add a level).
export function pathSegment(id: string | number): string {
  return encodeURIComponent(String(id))
}

export function appPath(appId: string, ...rest: string[]): string {
  return ["/apps", pathSegment(appId), ...rest].join("/")
}

export function appsFrom(body: unknown): AppRecord[] {
  const apps = (body as { apps?: unknown } | null)?.apps
  if (!Array.isArray(apps)) return []
  return apps
    .filter((app): app is Record<string, unknown> => !!app && typeof app === "object")
    .map((app) => ({ ...app, id: String(app.id ?? "") }))
}

export function keysFrom(body: unknown): KeyRecord[] {
  const keys = (body as { keys?: unknown } | null)?.keys
  return Array.isArray(keys) ? keys.filter((key): key is KeyRecord => !!key && typeof key === "object") : []
}

export function countOf(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) ? value : 0
}
