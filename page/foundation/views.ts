// What the shell and the app workspace hand to the views plugged into them. The composition root
// (page/composition.tsx) fills these in; nothing in foundation/ names a view of another area.
import type { ComponentType } from "preact"
import type { AppAccess } from "./permissions"
import type { SetMessage } from "./types"

// The inputs of a shell section view (Apps, Customers, Orders, Team, the Settings segments).
export interface SectionProps {
  token: string
  // Raised by "Refresh current view"; views that show service data reload when it changes.
  refreshToken: number
  setMessage: SetMessage
}

export type SectionView = ComponentType<SectionProps>

// Sections the shell draws itself, because it holds their data (overview, account) or their segment
// choice (settings).
export type ShellOwnedView = "overview" | "account" | "settings"

export interface ShellSection {
  key: string
  label: string
  subtitle: string
  icon: string
  view: SectionView | ShellOwnedView
}

// One segment of the Settings section.
export interface SettingsSegment {
  key: string
  label: string
  view: SectionView
}

export interface ShellLayout {
  sections: readonly ShellSection[]
  settings: readonly SettingsSegment[]
}

// An app record as the service sends it (the apps list entries, the `app` of an app detail and of the
// workspace-ops record), read by api.ts: `id` is always text.
export interface AppRecord extends AppAccess {
  id: string
  name?: string
  use_case?: string
  created_at?: string
  client_token?: string
  key_prefix?: string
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

// The workspace-ops record of one app. The panel hands it on untouched; each tab view reads its own
// member through its area's model.
export interface WorkspaceOps {
  app?: AppRecord
  growth?: unknown
  portal?: unknown
  team?: unknown
  releases?: unknown
  storefront?: unknown
  [member: string]: unknown
}

// The workspace tabs whose views the workspace-operations panel shows.
export type PanelTab = "access" | "features" | "portal" | "store" | "releases"

// The inputs of a workspace tab view.
export interface TabProps {
  token: string
  appId: string
  keys: KeyRecord[]
  setMessage: SetMessage
  workspace: WorkspaceOps
  // Loads the workspace-ops record again; resolves once it is stored and rejects with the failure,
  // which the calling view reports.
  reload: () => Promise<void>
  // Loads the apps list and the selected app again.
  refreshWorkspace: () => Promise<void>
}

export type TabView = ComponentType<TabProps>
export type TabViews = Record<PanelTab, TabView>
