// What the command palette can go to, and how typing finds it: every section, every settings
// segment, every app, and the tabs and keys of the app the Apps section shows (or showed last).
import type { Destination, AppSelection } from "../navigation"
import type { AppRecord, ShellLayout } from "../views"

export interface PaletteEntry {
  id: string
  label: string
  // What the entry is ("Section", "App", "Tab", "Key" …), shown beside it and searched too.
  kind: string
  // A second line: the app a tab or key belongs to, a key's note.
  detail?: string
  destination: Destination
}

export function paletteEntries(layout: ShellLayout, apps: readonly AppRecord[], selection: AppSelection | null): PaletteEntry[] {
  const entries: PaletteEntry[] = layout.sections.map((section) => ({
    id: `section:${section.key}`,
    label: section.label,
    kind: "Section",
    detail: section.subtitle,
    destination: { section: section.key },
  }))
  const settings = layout.sections.find((section) => section.view === "settings")
  const appsSection = layout.sections.find((section) => section.key === "apps")
  if (settings) {
    for (const segment of layout.settings) {
      entries.push({ id: `segment:${segment.key}`, label: segment.label, kind: "Settings", destination: { section: settings.key, segment: segment.key } })
    }
  }
  if (!appsSection) return entries
  for (const app of apps) {
    entries.push({ id: `app:${app.id}`, label: app.name || app.id, kind: "App", detail: app.id, destination: { section: appsSection.key, appId: app.id } })
  }
  if (selection) {
    const { appId, name } = selection
    for (const tab of selection.tabs) {
      entries.push({ id: `tab:${tab.key}`, label: tab.label, kind: "Tab", detail: name, destination: { section: appsSection.key, appId, tab: tab.key } })
    }
    selection.keys.forEach((key, index) => {
      if (!key.key) return
      entries.push({
        id: `key:${index}`,
        label: key.key,
        kind: "Key",
        detail: key.note ? `${name} · ${key.note}` : name,
        destination: { section: appsSection.key, appId, tab: "keys", find: { table: "keys", text: key.key } },
      })
    })
  }
  return entries
}

// The entries holding every word of the query (ignoring case) in their label, detail or kind; those
// whose label starts with the query first, then those whose label holds it, then the rest, each in
// their listed order. At most `limit` are returned; `total` counts them all.
export function findEntries(entries: readonly PaletteEntry[], query: string, limit: number): { shown: PaletteEntry[]; total: number } {
  const wanted = query.trim().toLowerCase()
  // Before anything is typed: everything but the keys, which are too many to walk through.
  if (!wanted) {
    const pool = entries.filter((entry) => entry.kind !== "Key")
    return { shown: pool.slice(0, limit), total: pool.length }
  }
  const words = wanted.split(/\s+/)
  const ranks: PaletteEntry[][] = [[], [], []]
  for (const entry of entries) {
    const label = entry.label.toLowerCase()
    const all = `${label} ${(entry.detail ?? "").toLowerCase()} ${entry.kind.toLowerCase()}`
    if (!words.every((word) => all.includes(word))) continue
    ranks[label.startsWith(wanted) ? 0 : label.includes(wanted) ? 1 : 2].push(entry)
  }
  const found = ranks.flat()
  return { shown: found.slice(0, limit), total: found.length }
}
