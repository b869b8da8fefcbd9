import { useEffect, useState } from "preact/hooks"
import { findHostBridge } from "./host"

// The host starts a window drag on a press on an element that itself carries this attribute.
const drag = { "data-drag-region": "" }

export function TitleBar() {
  const [maximized, setMaximized] = useState(false)

  useEffect(() => {
    const invoke = findHostBridge()
    if (!invoke) return
    invoke("toggle_maximize_window_state_probe", {}).then(
      (answer) => setMaximized(Boolean(answer)),
      () => {},
    )
  }, [])

  const minimize = () => {
    findHostBridge()?.("minimize_window", {}).catch(() => {})
  }
  const toggleMaximize = () => {
    findHostBridge()?.("toggle_maximize_window", {}).then(
      (answer) => setMaximized(Boolean(answer)),
      () => {},
    )
  }
  const close = () => {
    findHostBridge()?.("close_window", {}).catch(() => {})
  }

  return (
    <header class="titlebar" {...drag}>
      <div class="titlebar-brand" {...drag}>
        <span class="titlebar-dot" aria-hidden="true" />
        <div class="titlebar-copy" {...drag}>
          <strong>Corvane Control Center</strong>
          <small>Desktop workspace</small>
        </div>
      </div>
      <div class="window-controls">
        <button type="button" class="window-control" aria-label="Minimize" onClick={minimize}>
          —
        </button>
        <button
          type="button"
          class="window-control"
          aria-label={maximized ? "Restore window" : "Maximize window"}
          onClick={toggleMaximize}
        >
          {maximized ? "❐" : "□"}
        </button>
        <button type="button" class="window-control close" aria-label="Close window" onClick={close}>
          ×
        </button>
      </div>
    </header>
  )
}
