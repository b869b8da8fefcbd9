import { useCallback, useEffect, useRef, useState } from "preact/hooks"
import { apiRequest } from "../foundation/api"
import type { SetMessage } from "../foundation/types"
import { failureText } from "../foundation/helpers"
import { appPath, type KeyRecord, type WorkspaceOps, type WorkspaceTab } from "./model"
import { workspaceTabViews } from "./tabViews"

export interface WorkspacePanelProps {
  token: string
  appId: string
  tab: WorkspaceTab
  keys: KeyRecord[]
  refreshToken: number
  setMessage: SetMessage
  refreshWorkspace: () => Promise<void>
}

// Loads the workspace-ops record once per life of the panel and hands it to the chosen tab's view.
// The apps view removes the panel on Overview and Keys, so coming back loads a fresh record.
export function WorkspacePanel({ token, appId, tab, keys, refreshToken, setMessage, refreshWorkspace }: WorkspacePanelProps) {
  const [workspace, setWorkspace] = useState<WorkspaceOps | null>(null)
  // Starts set when there is an app: the first load begins right after the first paint, and the
  // "no controls" text must not flash before it.
  const [loading, setLoading] = useState(Boolean(appId))
  const latest = useRef(0)

  const reload = useCallback(async () => {
    const request = ++latest.current
    if (!appId) {
      setWorkspace(null)
      return
    }
    setLoading(true)
    try {
      const body = await apiRequest<WorkspaceOps>(appPath(appId, "workspace-ops"), { token })
      // An older load finishing late must not replace a newer record.
      if (request === latest.current) setWorkspace(body && typeof body === "object" ? body : {})
    } finally {
      if (request === latest.current) setLoading(false)
    }
  }, [appId, token])

  useEffect(() => {
    let current = true
    reload().catch((failure) => {
      if (current) setMessage({ tone: "error", text: failureText(failure, "Failed to load workspace controls.") })
    })
    return () => {
      current = false
    }
  }, [reload, refreshToken])

  // Late answers after the panel is gone are dropped.
  useEffect(
    () => () => {
      latest.current = -1
    },
    [],
  )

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
      <section class="surface-card section-card stack gap-md">
        <h3>Activity</h3>
        <p class="inline-note">Activity monitoring coming soon.</p>
      </section>
    )
  }
  const View = workspaceTabViews[tab]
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
