// Resetting a form when its record changes, without resetting it at mount.
import { useLayoutEffect, useRef } from "preact/hooks"

// Runs `action` after a render in which `key` differs from the key it last saw, never after the first
// render: the state such an action resets was made from the same record at mount. It runs before
// the browser paints, so the new record never shows beside the old form and nothing typed in
// between is lost. Keys compare with Object.is, so pass a string or the record itself.
export function useOnChange(key: unknown, action: () => void): void {
  const seen = useRef(key)
  const latest = useRef(action)
  latest.current = action
  useLayoutEffect(() => {
    if (Object.is(seen.current, key)) return
    seen.current = key
    latest.current()
  }, [key])
}
