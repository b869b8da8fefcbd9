// The views the workspace-operations panel shows for its tabs. Each later view plugs in here with
// these inputs; a tab without an entry shows nothing.
import type { ComponentType } from "preact"
import type { SetMessage } from "../foundation/types"
import type { KeyRecord, WorkspaceOps, WorkspaceTab } from "./model"

export interface WorkspaceTabProps {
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

export const workspaceTabViews: Partial<Record<WorkspaceTab, ComponentType<WorkspaceTabProps>>> = {
  // access, features, portal, store, releases
}
