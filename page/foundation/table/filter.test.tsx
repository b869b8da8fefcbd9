import { cleanup, render, renderHook, screen } from "@testing-library/preact"
import userEvent from "@testing-library/user-event"
import { afterEach, describe, expect, it } from "vitest"
import { NavigationContext, type Navigation, type NavigationRequest } from "../navigation"
import { FilteredTable, matchCountText, rowMatches, useRowFilter, type RowFilter } from "./filter"

afterEach(cleanup)

const orders = ["order", "orders"] as const

describe("matchCountText", () => {
  it.each([
    [0, 0, "", "0 orders"],
    [1, 1, "", "1 order"],
    [1234, 1234, "   ", "1,234 orders"], // a blank query counts every row
    [2, 5, "pat", "2 of 5 orders match"],
    [1, 5, "pat", "1 of 5 orders matches"],
    [0, 5, "pat", "0 of 5 orders match"],
    [1, 1, "pat", "1 of 1 order matches"],
    [1200, 4000, "x", "1,200 of 4,000 orders match"],
  ])("%i of %i rows for %j reads %j", (matches, total, query, text) => {
    expect(matchCountText(matches, total, query, orders)).toBe(text)
  })
})

interface Item {
  name: string
  note?: string | null
  count?: number
}

const byName = (item: Item) => [item.name]
const byNameAndNote = (item: Item) => [item.name, item.note, item.count]
const names = (rows: readonly Item[]) => rows.map((row) => row.name)

type Texts = (item: Item) => readonly unknown[]

function hook(rows: readonly Item[], query = "", texts: Texts = byName) {
  return renderHook((props: { rows: readonly Item[]; query: string; texts: Texts }) =>
    useRowFilter(props.rows, props.query, props.texts), { initialProps: { rows, query, texts } })
}

describe("useRowFilter", () => {
  const rows: Item[] = ["Alpha", "alps", "palp", "lap", "Lamp"].map((name) => ({ name }))

  // Each query is checked against a fresh pass over every row, so that narrowing the previous
  // matches can never hide a row that matches.
  it("matches a fresh pass over every row as the query is typed, edited in the middle and cut", () => {
    const { result, rerender } = hook(rows)
    expect(result.current).toBe(rows)
    for (const query of ["a", "al", "alp", "ap", "alp", "lp", "l", "alp", "ALP ", "a", "am", "lam", "", "p"]) {
      rerender({ rows, query, texts: byName })
      const wanted = query.trim().toLowerCase()
      expect(names(result.current), query).toEqual(names(rows.filter((row) => !wanted || row.name.toLowerCase().includes(wanted))))
    }
  })

  it("starts over when the rows change under a query", () => {
    const { result, rerender } = hook(rows, "alp")
    expect(names(result.current)).toEqual(["Alpha", "alps", "palp"])
    const reloaded = [...rows.slice(1), { name: "Scalpel" }]
    rerender({ rows: reloaded, query: "alp", texts: byName })
    expect(names(result.current)).toEqual(["alps", "palp", "Scalpel"])
    // A longer query on the new rows narrows from the new matches, not from the old ones.
    rerender({ rows: reloaded, query: "alpe", texts: byName })
    expect(names(result.current)).toEqual(["Scalpel"])
  })

  it("starts over when the texts looked in change", () => {
    const items: Item[] = [{ name: "ab" }, { name: "xx", note: "abc" }]
    const { result, rerender } = hook(items, "a")
    expect(names(result.current)).toEqual(["ab"])
    rerender({ rows: items, query: "ab", texts: byNameAndNote })
    expect(names(result.current)).toEqual(["ab", "xx"])
  })

  it("looks in text and numbers, ignores case, and skips anything else", () => {
    expect(rowMatches(["Pat Pixel", null, undefined, { name: "zz" }], "pixel")).toBe(true)
    expect(rowMatches([1005, true], "100")).toBe(true)
    expect(rowMatches([null, { name: "zz" }, ["zz"]], "zz")).toBe(false)
  })
})

// ---- the table with its field -------------------------------------------------------------------

const itemFilter: RowFilter<Item> = { label: "Filter items", placeholder: "Name or note", noun: ["item", "items"], texts: byNameAndNote, findKey: "items" }
const columns = [{ title: "Item" }]
const itemKey = (item: Item) => item.name
const itemRow = (item: Item) => <td>{item.name}</td>

function navigationAsking(request: NavigationRequest | null): Navigation {
  return { go() {}, request, reportSelection() {}, selection: () => null }
}

function Items({ rows, request = null }: { rows: Item[]; request?: NavigationRequest | null }) {
  return (
    <NavigationContext.Provider value={navigationAsking(request)}>
      <FilteredTable label="Items" filter={itemFilter} columns={columns} rows={rows} rowKey={itemKey} renderRow={itemRow} empty="No items yet" />
    </NavigationContext.Provider>
  )
}

const shownNames = () => screen.getAllByRole("row").slice(1).map((row) => row.textContent)

describe("FilteredTable", () => {
  const rows: Item[] = [{ name: "Ada", note: "beta group" }, { name: "Bea" }, { name: "Cy", count: 42 }]

  it("narrows the rows as the user types, with the count as the field's description, and says when none match", async () => {
    render(<Items rows={rows} />)
    const field = screen.getByRole("searchbox", { name: "Filter items" })
    expect(field.getAttribute("placeholder")).toBe("Name or note")
    const count = document.getElementById(field.getAttribute("aria-describedby")!)!
    expect(count.textContent).toBe("3 items")
    await userEvent.type(field, "BETA")
    expect(shownNames()).toEqual(["Ada"])
    expect(count.textContent).toBe("1 of 3 items matches")
    await userEvent.clear(field)
    await userEvent.type(field, "zz")
    expect(screen.getByText("No items match the filter.").getAttribute("colspan")).toBe("1")
    expect(count.textContent).toBe("0 of 3 items match")
  })

  it("keeps the design's empty note when there are no rows at all", async () => {
    render(<Items rows={[]} />)
    await userEvent.type(screen.getByRole("searchbox", { name: "Filter items" }), "a")
    expect(screen.getByText("No items yet")).toBeTruthy()
  })

  it("is filled by a link that names its find key, and by no other", () => {
    const view = render(<Items rows={rows} request={{ n: 1, section: "apps", find: { table: "items", text: "42" } }} />)
    const field = screen.getByRole("searchbox", { name: "Filter items" }) as HTMLInputElement
    expect(field.value).toBe("42")
    expect(shownNames()).toEqual(["Cy"])
    view.rerender(<Items rows={rows} request={{ n: 2, section: "apps", find: { table: "orders", text: "Bea" } }} />)
    expect(field.value).toBe("42")
    view.rerender(<Items rows={rows} request={{ n: 3, section: "apps", find: { table: "items", text: "bea" } }} />)
    expect(shownNames()).toEqual(["Bea"])
  })
})
