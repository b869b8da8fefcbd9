// The orders table with a recovery toolbox per row and the invoice export, and the fraud queue.
import { useCallback, useMemo, useState } from "preact/hooks"
import { openServicePage } from "../../foundation/browser"
import { TableCard } from "../../foundation/Card"
import type { RowFilter } from "../../foundation/table/filter"
import type { TableColumn } from "../../foundation/table/WindowedTable"
import { OrderCells, orderCellColumns } from "./OrderCells"
import { orderRow, riskPill, type FraudItem, type OrderItem, type OrderRow, type RecoveryAction } from "./model"

// What the rows' typed entries are kept in: the store view's maps from order id to text. They
// outlive the rows (a row scrolled away and back, a reload) and go only with the view.
export interface RecoveryEntries {
  tx: Map<string, string>
  reason: Map<string, string>
}

export interface OrdersSectionProps {
  orders: OrderItem[]
  entries: RecoveryEntries
  canManageStore: boolean
  canExportInvoices: boolean
  // The order actions in flight, as "{action}:{order id}" joined by line breaks (stable text, so
  // the rows are drawn again only when it changes).
  busy: string
  onRecover: (action: RecoveryAction, orderId: string) => void
  onExport: () => void
}

const orderColumns: TableColumn[] = [...orderCellColumns, { title: "Recovery" }]

const recoveryButtons: { action: RecoveryAction; label: string; class: string }[] = [
  { action: "paid", label: "Mark paid", class: "secondary-button slim" },
  { action: "failed", label: "Mark failed", class: "secondary-button slim danger-outline" },
  { action: "chargeback", label: "Chargeback", class: "secondary-button slim danger-outline" },
]

// Other parts of the page open the Store tab on a buyer's orders through the "orders" key.
const orderFilter: RowFilter<OrderRow> = {
  label: "Filter orders",
  placeholder: "Order, customer, e-mail, product, invoice or key",
  noun: ["order", "orders"],
  texts: (row) => [row.id, row.customer, row.customerEmail, row.product, row.statusText, row.invoice, row.licenseKey],
  findKey: "orders",
}

export function busyMark(action: RecoveryAction, orderId: string): string {
  return `${action}:${orderId}`
}

interface ToolboxProps {
  row: OrderRow
  entries: RecoveryEntries
  allowed: boolean
  busy: string
  onRecover: (action: RecoveryAction, orderId: string) => void
}

// The fields keep their text in the view's maps and redraw only their own row while typing.
function RecoveryToolbox({ row, entries, allowed, busy, onRecover }: ToolboxProps) {
  const [tx, setTx] = useState(() => entries.tx.get(row.id) ?? "")
  const [reason, setReason] = useState(() => entries.reason.get(row.id) ?? "")
  const running = busy.split("\n")
  return (
    <div class="stack gap-sm">
      <input
        type="text"
        aria-label="Transaction hash"
        placeholder="tx hash for paid orders"
        value={tx}
        disabled={!allowed}
        onInput={(event) => {
          entries.tx.set(row.id, event.currentTarget.value)
          setTx(event.currentTarget.value)
        }}
      />
      <input
        type="text"
        aria-label="Failure reason"
        placeholder="failure reason"
        value={reason}
        disabled={!allowed}
        onInput={(event) => {
          entries.reason.set(row.id, event.currentTarget.value)
          setReason(event.currentTarget.value)
        }}
      />
      <div class="button-row">
        {recoveryButtons.map((button) => {
          const inFlight = running.includes(busyMark(button.action, row.id))
          return (
            <button key={button.action} type="button" class={button.class} disabled={!allowed || inFlight} onClick={() => onRecover(button.action, row.id)}>
              {inFlight ? "Saving..." : button.label}
            </button>
          )
        })}
        {row.paymentUrl ? (
          <button type="button" class="secondary-button slim" onClick={() => openServicePage(row.paymentUrl)}>
            Open checkout
          </button>
        ) : null}
      </div>
    </div>
  )
}

export function OrdersSection({ orders, entries, canManageStore, canExportInvoices, busy, onRecover, onExport }: OrdersSectionProps) {
  const rows = useMemo(() => orders.map(orderRow), [orders])
  const rowKey = useCallback((row: OrderRow) => row.id, [])
  const renderRow = useCallback(
    (row: OrderRow) => (
      <>
        <OrderCells row={row} />
        <td>
          <RecoveryToolbox row={row} entries={entries} allowed={canManageStore} busy={busy} onRecover={onRecover} />
        </td>
      </>
    ),
    [entries, canManageStore, busy, onRecover],
  )
  return (
    <TableCard
      title="Orders"
      aside={
        <button type="button" class="secondary-button" disabled={!canExportInvoices} onClick={onExport}>
          Export invoices
        </button>
      }
      tableClass="store-order-table"
      filter={orderFilter}
      columns={orderColumns}
      rows={rows}
      rowKey={rowKey}
      renderRow={renderRow}
      empty="No orders yet"
      rowHeight={170}
    />
  )
}

const fraudColumns: TableColumn[] = [
  { title: "Customer" },
  { title: "Attempts" },
  { title: "Failed" },
  { title: "Paid" },
  { title: "Last order" },
  { title: "Risk" },
]

type FraudRow = FraudItem & { index: number }
const fraudKey = (item: FraudRow) => `${item.index}:${item.customer_email}`
const fraudFilter: RowFilter<FraudRow> = {
  label: "Filter fraud queue",
  placeholder: "Customer e-mail or risk",
  noun: ["risk item", "risk items"],
  texts: (item) => [item.customer_email, riskPill(item).text],
  findKey: "fraud",
}

function fraudRow(item: FraudItem) {
  const risk = riskPill(item)
  return (
    <>
      <td>{item.customer_email || "-"}</td>
      <td>{item.attempts}</td>
      <td>{item.failed}</td>
      <td>{item.paid}</td>
      <td>{item.last_order_at || "-"}</td>
      <td>
        <span class={`pill ${risk.tone}`}>{risk.text}</span>
      </td>
    </>
  )
}

export function FraudQueueSection({ items }: { items: FraudItem[] }) {
  const rows = useMemo(() => items.map((item, index): FraudRow => ({ ...item, index })), [items])
  return (
    <TableCard
      title="Fraud queue"
      tableClass="store-fraud-table"
      filter={fraudFilter}
      columns={fraudColumns}
      rows={rows}
      rowKey={fraudKey}
      renderRow={fraudRow}
      empty="No risk items yet"
      rowHeight={56}
    />
  )
}
