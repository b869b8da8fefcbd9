// The command palette: one field that finds any section, settings segment, app, tab or key by a few
// typed letters and goes there with Enter. A modal dialog: the field keeps the focus (the results
// are options of its list, walked with the arrow keys), Escape or a click beside it closes it, and
// whoever opened it gives the focus back.
import { useId, useLayoutEffect, useMemo, useRef, useState } from "preact/hooks"
import { useAppsList } from "../apps"
import { Field } from "../Field"
import { useNavigation, type Destination } from "../navigation"
import type { SetMessage } from "../types"
import type { ShellLayout } from "../views"
import { findEntries, paletteEntries } from "./entries"

export interface CommandPaletteProps {
  token: string
  layout: ShellLayout
  setMessage: SetMessage
  onClose: () => void
}

const SHOWN = 50

export function CommandPalette({ token, layout, setMessage, onClose }: CommandPaletteProps) {
  const navigation = useNavigation()
  const titleId = useId()
  const listId = useId()
  const countId = useId()
  const [query, setQuery] = useState("")
  const [active, setActive] = useState(0)
  const apps = useAppsList(token, setMessage)
  const selection = useMemo(() => navigation.selection(), [])
  const entries = useMemo(() => paletteEntries(layout, apps.data ?? [], selection), [layout, apps.data, selection])
  const found = useMemo(() => findEntries(entries, query, SHOWN), [entries, query])
  const current = Math.min(active, found.shown.length - 1)
  const optionId = (index: number) => `${listId}-${index}`
  const field = useRef<HTMLInputElement>(null)
  // Before the next key press is handled, so that nothing typed right after Ctrl+K is lost.
  useLayoutEffect(() => field.current?.focus(), [])

  const go = (destination: Destination) => {
    onClose()
    navigation.go(destination)
  }

  const onKeyDown = (event: KeyboardEvent) => {
    const count = found.shown.length
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault()
      if (count > 0) setActive((current + (event.key === "ArrowDown" ? 1 : count - 1)) % count)
    } else if (event.key === "Enter") {
      event.preventDefault()
      const entry = found.shown[current]
      if (entry) go(entry.destination)
    } else if (event.key === "Escape") {
      event.preventDefault()
      onClose()
    } else if (event.key === "Tab") {
      // The field is the dialog's one stop: the focus stays in it.
      event.preventDefault()
    }
  }

  const status = apps.loading && !apps.data ? "Loading apps…" : countText(found.shown.length, found.total)

  return (
    <div class="palette-backdrop" onMouseDown={(event) => event.target === event.currentTarget && onClose()}>
      <div class="palette surface-card" role="dialog" aria-modal="true" aria-labelledby={titleId} onKeyDown={onKeyDown}>
        <h2 id={titleId} class="palette-title">
          Go to
        </h2>
        <Field label="Section, app, tab or key" bare class="palette-field">
          {(control) => (
            <input
              {...control}
              type="text"
              role="combobox"
              aria-expanded="true"
              aria-controls={listId}
              aria-autocomplete="list"
              aria-activedescendant={current >= 0 ? optionId(current) : undefined}
              aria-describedby={countId}
              autoComplete="off"
              spellcheck={false}
              value={query}
              ref={field}
              onInput={(event) => {
                setQuery(event.currentTarget.value)
                setActive(0)
              }}
            />
          )}
        </Field>
        <p id={countId} class="inline-note" aria-live="polite">
          {status}
        </p>
        <ul id={listId} role="listbox" aria-labelledby={titleId} class="palette-results">
          {found.shown.map((entry, index) => (
            <li
              key={entry.id}
              id={optionId(index)}
              role="option"
              aria-selected={index === current}
              class={index === current ? "palette-option active" : "palette-option"}
              onMouseMove={() => index !== current && setActive(index)}
              onClick={() => go(entry.destination)}
            >
              <span class={entry.kind === "Key" ? "palette-label mono" : "palette-label"}>{entry.label}</span>
              {entry.detail ? <span class="palette-detail muted small">{entry.detail}</span> : null}
              <span class="palette-kind pill">{entry.kind}</span>
            </li>
          ))}
        </ul>
      </div>
    </div>
  )
}

function countText(shown: number, total: number): string {
  if (total === 0) return "Nothing found."
  if (shown < total) return `${shown} of ${total} results; type more to narrow them.`
  return total === 1 ? "1 result" : `${total} results`
}
