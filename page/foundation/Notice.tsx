import { useCallback, useEffect, useRef, useState } from "preact/hooks"
import type { Notice, SetMessage } from "./types"

const OK_MS = 3200
const ERROR_MS = 5200

// One notice at a time; every notice set (even one repeating the last text) gets a fresh timer.
// The timer starts when the notice is set, not after the next paint.
export function useNotice(): [Notice | null, SetMessage] {
  const [notice, setNotice] = useState<Notice | null>(null)
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined)
  const setMessage = useCallback<SetMessage>((next) => {
    clearTimeout(timer.current)
    timer.current = undefined
    setNotice(next ? { ...next } : null)
    if (next) timer.current = setTimeout(() => setNotice(null), next.tone === "error" ? ERROR_MS : OK_MS)
  }, [])
  useEffect(() => () => clearTimeout(timer.current), [])
  return [notice, setMessage]
}

export interface NoticeBannerProps {
  notice: Notice | null
  onDismiss: () => void
}

export function NoticeBanner({ notice, onDismiss }: NoticeBannerProps) {
  if (!notice) return null
  return (
    <div class={`banner ${notice.tone}`} role={notice.tone === "error" ? "alert" : "status"}>
      <span class="banner-text">{notice.text}</span>
      {notice.action && (
        <button
          type="button"
          class="secondary-button slim"
          onClick={() => {
            notice.action?.run()
            onDismiss()
          }}
        >
          {notice.action.label}
        </button>
      )}
      <button type="button" class="banner-close" aria-label="Dismiss notification" onClick={onDismiss}>
        ×
      </button>
    </div>
  )
}
