import { useState } from "preact/hooks"
import { Card } from "./Card"
import { Field } from "./Field"
import type { SectionProps, TabProps } from "./views"

// Sections of the shell that are not built out yet. They take the shell's usual inputs, send
// nothing, and keep what is typed only while they are shown.

export function CustomersView(_props: SectionProps) {
  const [search, setSearch] = useState("")
  const [app, setApp] = useState("all")
  return (
    <>
      <Card title="Customer Search">
        <div class="content-grid two-up">
          <Field label="Search" bare>
            {(control) => (
              <input
                {...control}
                type="text"
                placeholder="Email, name, or key"
                value={search}
                onInput={(event) => setSearch(event.currentTarget.value)}
              />
            )}
          </Field>
          <Field label="Filter by App" bare>
            {(control) => (
              <select {...control} value={app} onChange={(event) => setApp(event.currentTarget.value)}>
                <option value="all">All Apps</option>
              </select>
            )}
          </Field>
        </div>
      </Card>
      <Card title="Customers">
        <div class="empty-note">No customers yet</div>
      </Card>
    </>
  )
}

const orderStatuses = [
  ["all", "All"],
  ["paid", "Paid"],
  ["pending", "Pending"],
  ["failed", "Failed"],
] as const

export function OrdersView(_props: SectionProps) {
  const [status, setStatus] = useState("all")
  return (
    <Card
      title="Orders"
      aside={
        <Field label="Status" class="inline-field" bare>
          {(control) => (
            <select {...control} value={status} onChange={(event) => setStatus(event.currentTarget.value)}>
              {orderStatuses.map(([value, label]) => (
                <option key={value} value={value}>
                  {label}
                </option>
              ))}
            </select>
          )}
        </Field>
      }
    >
      <div class="empty-note">No orders yet</div>
    </Card>
  )
}

export function TeamView(_props: SectionProps) {
  return (
    <Card title="Organization Team">
      <p class="muted">Team management coming soon.</p>
    </Card>
  )
}

// A workspace tab whose view is not built yet: the panel shows nothing for it.
export function PendingTab(_props: TabProps): null {
  return null
}
