// WindowedTable: the one table for lists that can hold thousands of rows (keys, orders, products,
// release history, members, tickets, activity, the fraud queue).
//
// Only the rows in and near the visible part of the page are in the document. Hidden spacer rows
// stand in for the others, so the table keeps its full height and the scroll bar and position stay
// true, while showing the table, redrawing it and typing elsewhere in the view cost the same for
// 100 rows as for 100,000. Rows are measured once drawn, so they may differ in height; give the
// columns fixed widths (table-layout: fixed) so the columns do not shift as rows come and go.
//
// It stays a real table for assistive technology: aria-rowcount on the table, aria-rowindex on every
// row. A row that holds the keyboard focus stays drawn while it is scrolled away, and Tab walks
// from row to row because the rows just past the window are drawn too. Find-in-page cannot see rows
// that are not drawn: give a long table a filter field.
//
//   <WindowedTable
//     label="Recent keys"                                   // the table's accessible name
//     columns={[{ title: "Key" }, { title: "Status" }]}
//     rows={keys}
//     rowKey={(key) => key.id}
//     renderRow={(key, index) => <><td>{key.key}</td><td>…</td></>}   // the row's cells
//     empty="No keys yet"                                   // one row across every column when rows is empty
//     class="key-table-wrap"                                // classes added to the "table-wrap" box
//     rowHeight={170}                                       // first guess of a row's height (px)
//   />
//
// Keep rowKey and renderRow stable (useCallback): a drawn row is rendered again only when its
// record, its index or renderRow changes.
import type { ComponentChildren, JSX, VNode } from "preact"
import { useLayoutEffect, useMemo, useRef, useState } from "preact/hooks"
import { RowGeometry, type RowRange } from "./geometry"

export interface TableColumn {
  title: string
  class?: string
}

export interface WindowedTableProps<Row> {
  label: string
  columns: readonly TableColumn[]
  rows: readonly Row[]
  rowKey: (row: Row) => string
  renderRow: (row: Row, index: number) => ComponentChildren
  empty: ComponentChildren
  class?: string
  rowHeight?: number
  // How far beyond each edge of the visible part rows are drawn (px).
  overscan?: number
}

const DEFAULT_ROW_HEIGHT = 64
const DEFAULT_OVERSCAN = 480
const FOCUS_NEIGHBOURS = 2
const GAP_CELL: JSX.CSSProperties = { padding: 0, border: 0 }
const GAP_ROW: JSX.CSSProperties = { overflowAnchor: "none" }
const CLIPS = /auto|scroll|hidden|clip/
const SCROLLS = /auto|scroll/

// The visible part of the page, as distances from the top of the table's first row.
interface View {
  top: number
  bottom: number
  guessed?: boolean
}

interface DrawnRow<Row> {
  row: Row
  index: number
  render: WindowedTableProps<Row>["renderRow"]
  node: VNode
}

export function WindowedTable<Row>(props: WindowedTableProps<Row>) {
  const { label, columns, rows, rowKey, renderRow, empty, rowHeight = DEFAULT_ROW_HEIGHT, overscan = DEFAULT_OVERSCAN } = props
  const body = useRef<HTMLTableSectionElement>(null)
  const geometry = useMemo(() => new RowGeometry(rowHeight), [])
  // Until the table is first measured, a guess: the table at the top of the window. That first draw
  // stops at the window's edge, since most tables start well below the top; the rows beyond the view
  // follow once it is measured, if the view comes near the edge of what is drawn.
  const [view, setView] = useState<View>(() => ({ top: 0, bottom: typeof window === "undefined" ? 0 : window.innerHeight, guessed: true }))
  const reach = view.guessed ? 0 : overscan

  const placed = useRef<readonly Row[] | null>(null)
  if (placed.current !== rows) {
    geometry.setRows(rows.length, (index) => rowKey(rows[index]))
    placed.current = rows
  }

  // The row holding the focus, so that it is not taken out from under the keyboard.
  const focused = useRef<{ key: string; index: number } | null>(null)
  let pinned = -1
  const focus = focused.current
  if (focus) {
    const at = focus.index < rows.length && rowKey(rows[focus.index]) === focus.key ? focus.index : rows.findIndex((row) => rowKey(row) === focus.key)
    if (at < 0) focused.current = null
    else pinned = focus.index = at
  }

  const range = geometry.rangeFor(view.top - reach, view.bottom + reach)
  const drawnRange = useRef<RowRange>(range)
  drawnRange.current = range

  const cache = useRef(new Map<string, DrawnRow<Row>>())
  const previous = cache.current
  const next = new Map<string, DrawnRow<Row>>()
  const drawRow = (index: number): VNode => {
    const row = rows[index]
    const key = rowKey(row)
    const kept = previous.get(key)
    if (kept && kept.row === row && kept.index === index && kept.render === renderRow) {
      next.set(key, kept)
      return kept.node
    }
    const node = (
      <tr key={key} data-index={index} aria-rowindex={index + 2}>
        {renderRow(row, index)}
      </tr>
    )
    next.set(key, { row, index, render: renderRow, node })
    return node
  }

  const items: VNode[] = []
  let gaps = 0
  let from = 0
  const gap = (to: number) => {
    if (to <= from) return
    items.push(
      <tr key={`gap${gaps++}`} class="table-gap" aria-hidden="true" data-from={from} data-to={to} style={GAP_ROW}>
        <td colSpan={columns.length} style={{ ...GAP_CELL, height: `${geometry.offset(to) - geometry.offset(from)}px` }} />
      </tr>,
    )
  }
  const drawFrom = (index: number) => {
    gap(index)
    items.push(drawRow(index))
    from = index + 1
  }
  // The window, and the focused row with its neighbours wherever it is.
  const near = pinned < 0 ? range : { start: Math.max(0, pinned - FOCUS_NEIGHBOURS), end: Math.min(rows.length, pinned + FOCUS_NEIGHBOURS + 1) }
  const [first, second] = near.start < range.start ? [near, range] : [range, near]
  for (let index = first.start; index < first.end; index++) drawFrom(index)
  for (let index = Math.max(second.start, from); index < second.end; index++) drawFrom(index)
  gap(rows.length)
  cache.current = next

  // Where the page clips the table: every ancestor that hides its overflow, and the window.
  const clippers = useRef<Element[]>([])
  const scroller = useRef<Element | null>(null)

  const readView = (): View | null => {
    const tbody = body.current
    if (!tbody) return null
    let top = 0
    let bottom = window.innerHeight
    for (const clipper of clippers.current) {
      const rect = clipper.getBoundingClientRect()
      top = Math.max(top, rect.top)
      bottom = Math.min(bottom, rect.bottom)
    }
    const origin = tbody.getBoundingClientRect().top
    return { top: top - origin, bottom: bottom - origin }
  }

  // Draws again only once the visible part nears the edge of what is drawn. Redraws prompted by
  // measuring alone are capped, so rows whose heights never settle cannot keep the page busy.
  const settling = useRef(0)
  const follow = (current: View, fromLayout: boolean) => {
    const margin = overscan / 2
    const drawn = drawnRange.current
    const total = geometry.total()
    const needTop = Math.max(0, Math.min(current.top - margin, total))
    const needBottom = Math.min(total, Math.max(current.bottom + margin, 0))
    const covered = geometry.offset(drawn.start) <= needTop + 0.5 && geometry.offset(drawn.end) >= needBottom - 0.5
    if (covered) settling.current = 0
    else if (!fromLayout || settling.current++ < 8) setView(current)
  }

  useLayoutEffect(() => {
    const wrap = body.current?.closest(".table-wrap")
    const found: Element[] = []
    for (let node = wrap?.parentElement; node; node = node.parentElement) {
      const style = getComputedStyle(node)
      if (CLIPS.test(style.overflowY) || CLIPS.test(style.overflowX)) found.push(node)
      if (!scroller.current && SCROLLS.test(style.overflowY)) scroller.current = node
    }
    clippers.current = found
    const onChange = () => {
      const current = readView()
      if (current) follow(current, false)
    }
    document.addEventListener("scroll", onChange, { capture: true, passive: true })
    window.addEventListener("resize", onChange)
    return () => {
      document.removeEventListener("scroll", onChange, { capture: true })
      window.removeEventListener("resize", onChange)
    }
  }, [])

  // After every draw: measure the drawn rows, size the spacers from what was learnt, keep the row
  // under the top edge where it was, and draw again if the window no longer covers the view.
  useLayoutEffect(() => {
    const tbody = body.current
    if (!tbody || rows.length === 0) return
    const before = readView()
    let anchor: Element | null = null
    let anchorTop = 0
    const drawn = tbody.querySelectorAll<HTMLTableRowElement>("tr[data-index]")
    if (before && before.top > 0) {
      const origin = tbody.getBoundingClientRect().top
      for (const tr of drawn) {
        const rect = tr.getBoundingClientRect()
        if (rect.bottom - origin > before.top) {
          anchor = tr
          anchorTop = rect.top
          break
        }
      }
    }
    let changed = false
    for (const tr of drawn) {
      const index = Number(tr.dataset.index)
      if (geometry.measure(index, rowKey(rows[index]), tr.getBoundingClientRect().height)) changed = true
    }
    if (changed) {
      for (const tr of tbody.querySelectorAll<HTMLTableRowElement>("tr.table-gap")) {
        const height = geometry.offset(Number(tr.dataset.to)) - geometry.offset(Number(tr.dataset.from))
        ;(tr.firstElementChild as HTMLElement).style.height = `${height}px`
      }
      if (anchor) {
        const shift = anchor.getBoundingClientRect().top - anchorTop
        if (Math.abs(shift) >= 1) (scroller.current ?? document.scrollingElement)?.scrollBy(0, shift)
      }
    }
    const after = readView()
    if (after) follow(after, true)
  })

  const onFocusIn = (event: FocusEvent) => {
    const tr = (event.target as Element).closest<HTMLTableRowElement>("tr[data-index]")
    if (!tr) return
    const index = Number(tr.dataset.index)
    focused.current = { key: rowKey(rows[index]), index }
    // The rows around the focused one are drawn at once, so the next Tab or Shift+Tab has a row
    // to go to even when keys are pressed faster than the page scrolls.
    const drawn = drawnRange.current
    if (index - FOCUS_NEIGHBOURS < drawn.start || index + FOCUS_NEIGHBOURS >= drawn.end) setView({ ...view, guessed: false })
  }
  const onFocusOut = (event: FocusEvent) => {
    const next = event.relatedTarget as Node | null
    if (!next || !body.current?.contains(next)) focused.current = null
  }

  return (
    <div class={props.class ? `table-wrap ${props.class}` : "table-wrap"}>
      <table aria-label={label} aria-rowcount={(rows.length || 1) + 1}>
        <thead>
          <tr aria-rowindex={1}>
            {columns.map((column) => (
              <th key={column.title} class={column.class}>
                {column.title}
              </th>
            ))}
          </tr>
        </thead>
        <tbody ref={body} onFocusIn={onFocusIn} onFocusOut={onFocusOut}>
          {rows.length === 0 ? (
            <tr aria-rowindex={2}>
              <td colSpan={columns.length} class="muted">
                {empty}
              </td>
            </tr>
          ) : (
            items
          )}
        </tbody>
      </table>
    </div>
  )
}
