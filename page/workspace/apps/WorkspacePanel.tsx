import { Card } from "../../foundation/Card"
import { useLoad } from "../../foundation/operation"
import type { SetMessage } from "../../foundation/types"
import type { PanelTab, TabViews } from "../../foundation/views"
import { getWorkspaceOps } from "./api"
import type { KeyRecord, WorkspaceTab } from "./model"

export interface WorkspacePanelProps {
  token: string
  appId: string
  tab: WorkspaceTab
  keys: KeyRecord[]
  refreshToken: number
  setMessage: SetMessage
  refreshWorkspace: () => Promise<void>
  tabViews: Partial<TabViews>
}

// Loads the workspace-ops record once per life of the panel and hands it to the chosen tab's view.
// The apps view removes the panel on Overview and Keys, so coming back loads a fresh record.
export function WorkspacePanel({ token, appId, tab, keys, refreshToken, setMessage, refreshWorkspace, tabViews }: WorkspacePanelProps) {
  // The tab views await `reload` and report its failure themselves, so it is the load's refresh.
  const load = useLoad({
    key: appId ? `${token}\n${appId}` : null,
    request: () => getWorkspaceOps(token, appId),
    failed: "Failed to load workspace controls.",
    setMessage,
    deps: [refreshToken],
  })
  const workspace = load.data
  const reload = load.refresh

  if (!appId) return null
  if (!workspace) {
    return (
      <section class="surface-card section-card loading-card">
        {load.loading ? "Loading workspace controls..." : "No workspace controls available yet."}
      </section>
    )
  }
  if (tab === "activity") {
    return (
      <Card title="Activity">
        <p class="inline-note">Activity monitoring coming soon.</p>
      </Card>
    )
  }
  const View = tabViews[tab as PanelTab]
  return View ? (
    <View
      key={tab}
      token={token}
      appId={appId}
      keys={keys}
      setMessage={setMessage}
      workspace={workspace}
      reload={reload}
      refreshWorkspace={refreshWorkspace}
    />
  ) : null
}
