import { useEffect, useState } from "preact/hooks"
import { closeWindow, minimizeWindow, toggleMaximizeWindow, windowMaximized } from "./window"

// The host starts a window drag on a press on an element that itself carries this attribute.
const drag = { "data-drag-region": "" }

export function TitleBar() {
  const [maximized, setMaximized] = useState(false)

  useEffect(() => {
    windowMaximized().then(setMaximized, () => {})
  }, [])

  const minimize = () => void minimizeWindow().catch(() => {})
  const toggleMaximize = () => void toggleMaximizeWindow().then(setMaximized, () => {})
  const close = () => void closeWindow().catch(() => {})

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
