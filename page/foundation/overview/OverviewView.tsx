// Placeholder until this view is built; the shell already renders it in its section.
export function OverviewView(_props: { data: unknown }): null {
  return null
}
