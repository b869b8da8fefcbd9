// The cells that show one order, wherever orders are listed (the Store tab, the Orders section
// across apps); each table adds its own cells after them.
import type { TableColumn } from "../../foundation/table/WindowedTable"
import type { OrderRow } from "./model"

export const orderCellColumns: readonly TableColumn[] = [{ title: "Order" }, { title: "Customer" }, { title: "Product" }, { title: "Status" }, { title: "Amounts" }]

export function OrderCells({ row }: { row: OrderRow }) {
  return (
    <>
      <td>
        <div class="stack gap-sm">
          <span class="mono">{row.id}</span>
          <span class="small muted">{row.created}</span>
        </div>
      </td>
      <td>
        <div class="stack gap-sm">
          <span>{row.customer}</span>
          <span class="small muted">{row.customerEmail}</span>
          {row.licenseKey ? <span class="small muted mono">{row.licenseKey}</span> : null}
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
    </>
  )
}
