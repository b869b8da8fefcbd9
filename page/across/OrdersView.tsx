// Orders: every order of every app whose orders the user may read, newest first. The recovery
// actions stay in each app's Store tab; a row leads there.
import { useCallback, useMemo, useState } from "preact/hooks"
import { TableCard } from "../foundation/Card"
import { Field } from "../foundation/Field"
import { useNavigation } from "../foundation/navigation"
import type { RowFilter } from "../foundation/table/filter"
import type { TableColumn } from "../foundation/table/WindowedTable"
import type { SectionProps } from "../foundation/views"
import { AcrossGate, AcrossNotes, emptyText } from "./AcrossStatus"
import { useAcrossApps } from "./load"
import { orderRows, orderStatuses, orderTexts, withStatus, type AcrossOrderRow } from "./model"

const columns: TableColumn[] = [{ title: "Order" }, { title: "App" }, { title: "Customer" }, { title: "Product" }, { title: "Status" }, { title: "Amounts" }, { title: "Open" }]
const rowKey = (row: AcrossOrderRow) => row.key
const orderFilter: RowFilter<AcrossOrderRow> = {
  label: "Filter orders",
  placeholder: "Order, customer, e-mail, product, invoice or app",
  noun: ["order", "orders"],
  texts: orderTexts,
}

export function OrdersView({ token, refreshToken, setMessage }: SectionProps) {
  const across = useAcrossApps(token, refreshToken, setMessage)
  const [status, setStatus] = useState("all")
  const { go } = useNavigation()

  const all = useMemo(() => orderRows(across.apps), [across.apps])
  const rows = useMemo(() => withStatus(all, status), [all, status])

  const renderRow = useCallback(
    (row: AcrossOrderRow) => (
      <>
        <td>
          <div class="stack gap-sm">
            <span class="mono">{row.id}</span>
            <span class="small muted">{row.created}</span>
          </div>
        </td>
        <td>{row.appName}</td>
        <td>
          <div class="stack gap-sm">
            <span>{row.customer}</span>
            <span class="small muted">{row.customerEmail}</span>
          </div>
        </td>
        <td>
          <div class="stack gap-sm">
            <span>{row.product}</span>
            <span class="small muted">{row.provider}</span>
          </div>
        </td>
        <td>
          <span class={`pill ${row.statusTone}`}>{row.statusText}</span>
        </td>
        <td>
          <div class="stack gap-sm">
            <span>{row.amount}</span>
            <span class="small muted">{row.invoice}</span>
          </div>
        </td>
        <td>
          <button
            type="button"
            class="secondary-button slim"
            aria-label={`Open order ${row.id} in ${row.appName}`}
            onClick={() => go({ section: "apps", appId: row.appId, tab: "store", find: { table: "orders", text: row.id } })}
          >
            Open
          </button>
        </td>
      </>
    ),
    [go],
  )

  if (!across.listed) return <AcrossGate across={across} />
  const statusLabel = orderStatuses.find((choice) => choice.value === status)?.label ?? ""
  const empty = all.length === 0 ? emptyText(across, "No orders yet") : `No ${statusLabel.toLowerCase()} orders.`
  return (
    <TableCard
      title="Orders"
      aside={
        <Field label="Status" class="inline-field" bare>
          {(control) => (
            <select {...control} value={status} onChange={(event) => setStatus(event.currentTarget.value)}>
              {orderStatuses.map((choice) => (
                <option key={choice.value} value={choice.value}>
                  {choice.label}
                </option>
              ))}
            </select>
          )}
        </Field>
      }
      before={<AcrossNotes across={across} kinds={["orders"]} />}
      filter={orderFilter}
      tableClass="across-order-table"
      columns={columns}
      rows={rows}
      rowKey={rowKey}
      renderRow={renderRow}
      empty={empty}
      rowHeight={88}
    />
  )
}
