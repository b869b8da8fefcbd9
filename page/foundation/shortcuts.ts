// The shell's keyboard shortcuts: Ctrl+K opens the command palette, Ctrl+R refreshes the current
// view, Ctrl+1 … Ctrl+9 open the sidebar's sections in order. None of them fires while the user is
// typing in a field, where the same keys edit text.
import { useEffect, useRef } from "preact/hooks"

export interface ShellShortcuts {
  openPalette: () => void
  refresh: () => void
  // The section at this place in the sidebar (0 for the first); ignored past the last one.
  openSection: (index: number) => void
}

const NOT_TYPED = new Set(["button", "checkbox", "radio", "submit", "reset", "range", "color", "file", "image"])

// Whether keys pressed in this element edit text.
export function isTypingTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false
  if (target.isContentEditable || target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement) return true
  return target instanceof HTMLInputElement && !NOT_TYPED.has(target.type)
}

// The action a key press asks for, or null.
export function shortcutOf(event: Pick<KeyboardEvent, "key" | "code" | "ctrlKey" | "metaKey" | "altKey" | "shiftKey" | "target">): ((actions: ShellShortcuts) => void) | null {
  if (!(event.ctrlKey || event.metaKey) || event.altKey || event.shiftKey || isTypingTarget(event.target)) return null
  const key = event.key.toLowerCase()
  if (key === "k") return (actions) => actions.openPalette()
  if (key === "r") return (actions) => actions.refresh()
  // By the key's place, so that layouts whose digits need Shift (AZERTY) work too.
  const digit = /^Digit([1-9])$/.exec(event.code)
  if (digit) return (actions) => actions.openSection(Number(digit[1]) - 1)
  return null
}

export function useShellShortcuts(actions: ShellShortcuts): void {
  const latest = useRef(actions)
  latest.current = actions
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const shortcut = event.defaultPrevented ? null : shortcutOf(event)
      if (!shortcut) return
      // The browser's own meaning (reload, its search field, its tabs) gives way.
      event.preventDefault()
      shortcut(latest.current)
    }
    document.addEventListener("keydown", onKeyDown)
    return () => document.removeEventListener("keydown", onKeyDown)
  }, [])
}
