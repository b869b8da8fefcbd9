// Customers: the people who bought from or wrote to any of the user's apps, one row per person and
// app. Typing narrows what is loaded and sends nothing; a row leads into the app's own tabs.
import { useCallback, useMemo, useState } from "preact/hooks"
import { Card, TableCard } from "../foundation/Card"
import { formKit } from "../foundation/Field"
import { titleCaseCode } from "../foundation/format"
import { useNavigation } from "../foundation/navigation"
import { statusTone } from "../foundation/permissions"
import { FilterField, matchCountText, useRowFilter } from "../foundation/table/filter"
import type { TableColumn } from "../foundation/table/WindowedTable"
import type { SectionProps } from "../foundation/views"
import { AcrossGate, AcrossNotes, emptyText, PersonCell } from "./parts"
import { useAcrossApps } from "./load"
import { appName, customerRows, customerTexts, type CustomerRow } from "./model"

const columns: TableColumn[] = [{ title: "Customer" }, { title: "App" }, { title: "Orders" }, { title: "Open tickets" }, { title: "Key" }, { title: "Open" }]
const noun = ["customer", "customers"] as const
const rowKey = (row: CustomerRow) => row.id

export function CustomersView({ token, refreshToken, setMessage }: SectionProps) {
  const across = useAcrossApps(token, refreshToken, setMessage)
  const [search, setSearch] = useState("")
  const [appId, setAppId] = useState("all")
  const { go } = useNavigation()

  const rows = useMemo(() => customerRows(across.apps), [across.apps])
  const inApp = useMemo(() => (appId === "all" ? rows : rows.filter((row) => row.appId === appId)), [rows, appId])
  const shown = useRowFilter(inApp, search, customerTexts)
  const appOptions = useMemo(() => [{ value: "all", label: "All Apps" }, ...across.all.map((app) => ({ value: app.id, label: appName(app) }))], [across.all])

  const renderRow = useCallback(
    (row: CustomerRow) => {
      const who = row.email || row.name
      const open = (label: string, tab: string, table: string, text: string) => (
        <button
          type="button"
          class="secondary-button slim"
          aria-label={`${label} of ${who} in ${row.appName}`}
          onClick={() => go({ section: "apps", appId: row.appId, tab, find: { table, text } })}
        >
          {label}
        </button>
      )
      return (
        <>
          <PersonCell name={row.name} email={row.email} />
          <td>{row.appName}</td>
          <td>
            <div class="stack gap-sm">
              <span>{row.orders}</span>
              {row.lastStatus ? <span class={`pill ${statusTone(row.lastStatus)}`}>{titleCaseCode(row.lastStatus)}</span> : null}
            </div>
          </td>
          <td>{row.openTickets}</td>
          <td>{row.key ? <code class="mono key-text">{row.key}</code> : "—"}</td>
          <td>
            <div class="button-row">
              {row.orders > 0 ? open("Orders", "store", "orders", row.email || row.name) : null}
              {row.tickets > 0 ? open("Tickets", "portal", "tickets", row.email || row.name) : null}
              {row.key ? open("Key", "keys", "keys", row.key) : null}
            </div>
          </td>
        </>
      )
    },
    [go],
  )

  if (!across.ready) return <AcrossGate across={across} />
  const appChoice = formKit({ form: { app: appId }, onField: (_field, value: string) => setAppId(value), disabled: false })
  const empty = inApp.length === 0 ? emptyText(across, "No customers yet") : "No customers match the search."
  return (
    <>
      <Card title="Customer Search">
        <div class="content-grid two-up">
          <FilterField
            label="Search"
            placeholder="Email, name, or key"
            query={search}
            onQuery={setSearch}
            count={matchCountText(shown.length, inApp.length, search, noun)}
          />
          {appChoice.choice("app", "Filter by App", appOptions)}
        </div>
      </Card>
      <TableCard
        title="Customers"
        before={<AcrossNotes across={across} kinds={["orders", "tickets"]} />}
        tableClass="across-customer-table"
        columns={columns}
        rows={shown}
        rowKey={rowKey}
        renderRow={renderRow}
        empty={empty}
        rowHeight={72}
      />
    </>
  )
}
