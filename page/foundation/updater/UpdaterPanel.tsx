// Placeholder until this view is built; the shell already renders it in its section.
export function UpdaterPanel(_props: Record<string, unknown>): null {
  return null
}
