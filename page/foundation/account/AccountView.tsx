// Placeholder until this view is built; the shell already renders it in its section.
export function AccountView(_props: Record<string, unknown>): null {
  return null
}
