// The filter field of every long table. Only the rows near the window are in the document, so
// find-in-page cannot see the others: this field stands in for it. It narrows the rows as the user
// types, by the texts the table names for each row, ignoring case, and says how many match in a
// line that is read out as it changes.
//
//   const filter = { label: "Filter orders", placeholder: "Customer, e-mail, product or invoice",
//                    noun: ["order", "orders"], texts: (order) => [order.customer_email, order.id] }
//   <TableCard … filter={filter} />            // a card around one table
//   <FilteredTable … filter={filter} />        // a table inside a card that holds more
//   useRowFilter + <FilterField>               // by hand
import type { ComponentChildren } from "preact"
import { useId, useMemo, useRef, useState } from "preact/hooks"
import { Field } from "../Field"
import { formatCount } from "../format"
import { useFindRequest } from "../navigation"
import { WindowedTable, type WindowedTableProps } from "./WindowedTable"

export interface RowFilter<Row> {
  // The field's label ("Filter orders"); its accessible name.
  label: string
  placeholder?: string
  // Singular and plural of what the rows are, for the count line ("1 order", "3 of 40 orders match").
  noun: readonly [string, string]
  // The texts of a row that the query is looked for in. Keep it stable (a module-level function).
  texts: (row: Row) => readonly unknown[]
  // Shown in place of the rows when none match; "No {plural} match the filter." by default.
  noMatch?: string
  // The name under which a link elsewhere in the page fills this filter (a destination's `find.table`).
  findKey?: string
}

export function countText(count: number, noun: readonly [string, string]): string {
  return `${formatCount(count)} ${count === 1 ? noun[0] : noun[1]}`
}

// The line under the field: how many rows there are, or how many of them match.
export function matchCountText(matches: number, total: number, query: string, noun: readonly [string, string]): string {
  if (!query.trim()) return countText(total, noun)
  return `${formatCount(matches)} of ${countText(total, noun)} ${matches === 1 ? "matches" : "match"}`
}

// Whether any of the texts holds the query (already trimmed and lower-cased).
export function rowMatches(texts: readonly unknown[], wanted: string): boolean {
  for (const text of texts) {
    if ((typeof text === "string" || typeof text === "number") && String(text).toLowerCase().includes(wanted)) return true
  }
  return false
}

// The rows that match the query; all rows for a blank one. A query that holds the previous one
// (typed on at either end, or in the middle of it) narrows the previous matches instead of going
// over every row again: a row that holds the longer query holds the shorter one too. Other rows, or
// other texts, mean starting over.
export function useRowFilter<Row>(rows: readonly Row[], query: string, texts: (row: Row) => readonly unknown[]): readonly Row[] {
  const last = useRef<{ rows: readonly Row[]; texts: (row: Row) => readonly unknown[]; wanted: string; shown: readonly Row[] } | null>(null)
  return useMemo(() => {
    const wanted = query.trim().toLowerCase()
    const previous = last.current
    const narrowing = previous && previous.rows === rows && previous.texts === texts && previous.wanted && wanted.includes(previous.wanted)
    const from = narrowing ? previous.shown : rows
    const shown = wanted ? from.filter((row) => rowMatches(texts(row), wanted)) : rows
    last.current = { rows, texts, wanted, shown }
    return shown
  }, [rows, query, texts])
}

export interface FilterFieldProps {
  label: string
  placeholder?: string
  query: string
  onQuery: (query: string) => void
  // The count line, linked to the field as its description and announced as it changes.
  count: ComponentChildren
  class?: string
}

export function FilterField({ label, placeholder, query, onQuery, count, class: box = "stack gap-sm table-filter" }: FilterFieldProps) {
  const countId = useId()
  return (
    <div class={box}>
      <Field label={label} bare>
        {(control) => (
          <input
            {...control}
            type="search"
            value={query}
            placeholder={placeholder}
            aria-describedby={countId}
            onInput={(event) => onQuery(event.currentTarget.value)}
          />
        )}
      </Field>
      <p id={countId} class="inline-note" aria-live="polite">
        {count}
      </p>
    </div>
  )
}

// A filter's state, field and narrowed rows together, for a table that has one.
export function useTableFilter<Row>(rows: readonly Row[], filter: RowFilter<Row> | undefined) {
  const [query, setQuery] = useState("")
  useFindRequest(filter?.findKey, setQuery)
  const shown = useRowFilter(rows, filter ? query : "", filter?.texts ?? noTexts)
  const field = filter ? (
    <FilterField
      label={filter.label}
      placeholder={filter.placeholder}
      query={query}
      onQuery={setQuery}
      count={matchCountText(shown.length, rows.length, query, filter.noun)}
    />
  ) : null
  const noMatch = filter && rows.length > 0 && shown.length === 0 ? (filter.noMatch ?? `No ${filter.noun[1]} match the filter.`) : null
  return { query, setQuery, shown, field, noMatch }
}

const noTexts = () => [] as const

export type FilteredTableProps<Row> = WindowedTableProps<Row> & {
  // The field above the table that narrows its rows (every table that can grow long has one).
  filter?: RowFilter<Row>
}

// The windowed table with its filter field above it: the rows it draws are those that match, and
// when none do, the filter's note stands in for the rows.
export function FilteredTable<Row>({ filter, rows, empty, ...table }: FilteredTableProps<Row>) {
  const narrowed = useTableFilter(rows, filter)
  return (
    <>
      {narrowed.field}
      <WindowedTable {...table} rows={narrowed.shown} empty={narrowed.noMatch ?? empty} />
    </>
  )
}
