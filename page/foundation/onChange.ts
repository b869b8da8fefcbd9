// Resetting a form when its record changes, without resetting it at mount.
import { useEffect, useRef } from "preact/hooks"

// Runs `action` after a render in which `key` differs from the key it last saw, never after the first
// render. The state such an action resets was made from the same record at mount, and an effect
// runs a frame after the view is on screen: at mount it would only drop what was typed in that frame.
// Keys compare with Object.is, so pass a string or the record itself.
export function useOnChange(key: unknown, action: () => void): void {
  const seen = useRef(key)
  const latest = useRef(action)
  latest.current = action
  useEffect(() => {
    if (Object.is(seen.current, key)) return
    seen.current = key
    latest.current()
  }, [key])
}
