// What the view tests do with a table's filter field: type into it and read what it says back.
import { screen, within } from "@testing-library/preact"
import userEvent from "@testing-library/user-event"
import { expect } from "vitest"

// Puts `query` into the filter field named `label` (its accessible name, so the label alone must name
// it) and gives the count line that the field is described by.
export async function filterTable(label: string, query: string): Promise<string> {
  const field = screen.getByRole("searchbox", { name: label })
  await userEvent.clear(field)
  if (query) await userEvent.type(field, query)
  const count = document.getElementById(field.getAttribute("aria-describedby") ?? "")
  return count?.textContent ?? "(no count line)"
}

// The text of each drawn row of the table named `table`, below its heading row.
export function tableRows(table: string): string[] {
  return within(screen.getByRole("table", { name: table }))
    .getAllByRole("row")
    .slice(1)
    .map((row) => row.textContent ?? "")
}

export interface FilterCase {
  // The filter field's label and the table it narrows.
  label: string
  table: string
  query: string
  // A text that only the row holds, for each row expected, in order.
  rows: string[]
  count: string
}

// Each case on its own: the query narrows the table to exactly those rows, the count line says so,
// and clearing the field brings every row back.
export async function expectFilterCases(cases: readonly FilterCase[]): Promise<void> {
  for (const { label, table, query, rows, count } of cases) {
    const all = tableRows(table).length
    expect(await filterTable(label, query), `${label}: ${query}`).toBe(count)
    expect(tableRows(table), `${label}: ${query}`).toEqual(rows.map((text) => expect.stringContaining(text)))
    await filterTable(label, "")
    expect(tableRows(table)).toHaveLength(all)
  }
}
