// Records of the apps view as the service sends them, and the small pure rules around them.
// Service records are read defensively: a missing or mistyped member takes its default.
export { appPath } from "../../foundation/api"
import { readApp } from "../../foundation/apps"
import { asRecord, countOf, isPlainObject, listOf } from "../../foundation/records"
import type { AppRecord, KeyRecord } from "../../foundation/views"

export type { AppRecord, KeyRecord, WorkspaceOps } from "../../foundation/views"

export interface LogEntry {
  event?: unknown
  ip?: unknown
  created_at?: unknown
}

// The app detail with its counters read (0 when missing or mistyped) and its logs a list.
export interface AppDetail {
  app?: AppRecord
  key_total: number
  user_total: number
  vars_count: number
  sessions_count: number
  last_logs: LogEntry[]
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

export function keysFrom(body: unknown): KeyRecord[] {
  return listOf(asRecord(body).keys, (key) => (isPlainObject(key) ? (key as unknown as KeyRecord) : null))
}

export function detailFrom(body: unknown): AppDetail {
  const detail = asRecord(body)
  return {
    app: readApp(detail.app) ?? undefined,
    key_total: countOf(asRecord(detail.key_stats).total),
    user_total: countOf(asRecord(detail.user_stats).total),
    vars_count: countOf(detail.vars_count),
    sessions_count: countOf(detail.sessions_count),
    last_logs: listOf(detail.last_logs),
  }
}
