import { useCallback, useEffect, useState } from "preact/hooks"
import { Card } from "../../foundation/Card"
import { failureText } from "../../foundation/notices"
import { useGuard } from "../../foundation/operation"
import type { SetMessage } from "../../foundation/types"
import type { PanelTab, TabViews } from "../../foundation/views"
import { getWorkspaceOps } from "./api"
import type { KeyRecord, WorkspaceOps, WorkspaceTab } from "./model"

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
  const [workspace, setWorkspace] = useState<WorkspaceOps | null>(null)
  // Starts set when there is an app: the first load begins right after the first paint, and the
  // "no controls" text must not flash before it.
  const [loading, setLoading] = useState(Boolean(appId))
  const guard = useGuard()

  // An older load finishing late must not replace a newer record; nothing is stored once the panel is gone.
  const reload = useCallback(async () => {
    const current = guard.latest("record")
    if (!appId) {
      setWorkspace(null)
      return
    }
    setLoading(true)
    try {
      const record = await getWorkspaceOps(token, appId)
      if (current()) setWorkspace(record)
    } finally {
      if (current()) setLoading(false)
    }
  }, [appId, token])

  useEffect(() => {
    const current = guard.latest("automatic")
    reload().catch((failure) => {
      if (current()) setMessage({ tone: "error", text: failureText(failure, "Failed to load workspace controls.") })
    })
  }, [reload, refreshToken])

  if (!appId) return null
  if (!workspace) {
    return (
      <section class="surface-card section-card loading-card">
        {loading ? "Loading workspace controls..." : "No workspace controls available yet."}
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
