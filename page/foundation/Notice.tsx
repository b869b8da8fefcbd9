import { useCallback, useEffect, useState } from "preact/hooks"
import type { Notice, SetMessage } from "./types"

const OK_MS = 3200
const ERROR_MS = 5200

// One notice at a time; every notice set (even one repeating the last text) gets a fresh timer.
export function useNotice(): [Notice | null, SetMessage] {
  const [notice, setNotice] = useState<Notice | null>(null)
  const setMessage = useCallback<SetMessage>((next) => setNotice(next ? { ...next } : null), [])
  useEffect(() => {
    if (!notice) return
    const timer = setTimeout(() => setNotice(null), notice.tone === "error" ? ERROR_MS : OK_MS)
    return () => clearTimeout(timer)
  }, [notice])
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
      <button type="button" class="banner-close" aria-label="Dismiss notification" onClick={onDismiss}>
        ×
      </button>
    </div>
  )
}
