// Orders: every order of every app whose orders the user may read, newest first. The recovery
// actions stay in each app's Store tab; a row leads there.
import { useCallback, useMemo, useState } from "preact/hooks"
import { TableCard } from "../foundation/Card"
import { formKit } from "../foundation/Field"
import { useNavigation } from "../foundation/navigation"
import { OrderCells, orderCellColumns } from "../commerce/store/OrderCells"
import type { RowFilter } from "../foundation/table/filter"
import type { TableColumn } from "../foundation/table/WindowedTable"
import type { SectionProps } from "../foundation/views"
import { AcrossGate, AcrossNotes, emptyText } from "./parts"
import { useAcrossApps } from "./load"
import { orderRows, orderStatuses, orderTexts, withStatus, type AcrossOrderRow } from "./model"

const columns: TableColumn[] = [...orderCellColumns, { title: "App" }, { title: "Open" }]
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
        <OrderCells row={row.order} />
        <td>{row.appName}</td>
        <td>
          <button
            type="button"
            class="secondary-button slim"
            aria-label={`Open order ${row.order.id} in ${row.appName}`}
            onClick={() => go({ section: "apps", appId: row.appId, tab: "store", find: { table: "orders", text: row.order.id } })}
          >
            Open
          </button>
        </td>
      </>
    ),
    [go],
  )

  if (!across.ready) return <AcrossGate across={across} />
  const statusChoice = formKit({ form: { status }, onField: (_field, value: string) => setStatus(value), disabled: false })
  const statusLabel = orderStatuses.find((choice) => choice.value === status)?.label ?? ""
  const empty = all.length === 0 ? emptyText(across, "No orders yet") : `No ${statusLabel.toLowerCase()} orders.`
  return (
    <TableCard
      title="Orders"
      aside={statusChoice.choice("status", "Status", orderStatuses, "inline-field")}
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
