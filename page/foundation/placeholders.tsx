// Placeholder until this view is built; the shell already renders it in its section.
export function CustomersView(_props: Record<string, unknown>): null {
  return null
}
export function OrdersView(_props: Record<string, unknown>): null {
  return null
}
export function TeamView(_props: Record<string, unknown>): null {
  return null
}
