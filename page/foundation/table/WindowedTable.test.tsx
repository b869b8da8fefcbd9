import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/preact"
import userEvent from "@testing-library/user-event"
import { afterEach, describe, expect, it, vi } from "vitest"
import { WindowedTable, type TableColumn } from "./WindowedTable"

afterEach(() => {
  cleanup()
  vi.restoreAllMocks()
})

interface Item {
  id: string
  name: string
}

const columns: TableColumn[] = [{ title: "Name" }, { title: "Actions" }]
const ROW = 50 // the guess every row keeps here: jsdom lays nothing out, so nothing is measured
const items = (count: number, prefix = "Item"): Item[] => Array.from({ length: count }, (_, i) => ({ id: `i${i}`, name: `${prefix} ${i}` }))
const rowKey = (item: Item) => item.id
const cells = (item: Item) => (
  <>
    <td>{item.name}</td>
    <td>
      <button type="button">{`Open ${item.name}`}</button>
    </td>
  </>
)

function Table(props: { rows: Item[]; renderRow?: (item: Item, index: number) => preact.ComponentChildren }) {
  return <WindowedTable label="Items" columns={columns} rows={props.rows} rowKey={rowKey} renderRow={props.renderRow ?? cells} empty="Nothing here" rowHeight={ROW} overscan={100} />
}

function drawnNames(): string[] {
  return screen
    .getAllByRole("row")
    .slice(1)
    .map((row) => row.querySelector("td")?.textContent ?? "")
}

// Puts the top edge of the window `distance` px below the top of the first row, as a scroll would.
function scrollTo(distance: number) {
  const table = screen.getByRole("table")
  const body = table.querySelector("tbody")!
  vi.spyOn(body, "getBoundingClientRect").mockReturnValue(new DOMRect(0, -distance, 800, 1e7))
  act(() => {
    fireEvent.scroll(document.body)
  })
}

describe("windowed table", () => {
  it("draws only the rows near the window and keeps the full height", () => {
    render(<Table rows={items(10_000)} />)
    const table = screen.getByRole("table", { name: "Items" })
    expect(table.getAttribute("aria-rowcount")).toBe("10001")
    expect(within(table).getAllByRole("columnheader").map((th) => th.textContent)).toEqual(["Name", "Actions"])

    const drawn = drawnNames()
    const visible = Math.ceil((window.innerHeight + 100) / ROW)
    expect(drawn).toEqual(items(visible).map((item) => item.name))
    const rows = within(table).getAllByRole("row")
    expect(rows.map((row) => row.getAttribute("aria-rowindex")).slice(0, 3)).toEqual(["1", "2", "3"])

    // The rest is one spacer, hidden from assistive technology, as tall as the rows it stands for.
    const spacer = table.querySelector("tbody tr:last-child")!
    expect(spacer.getAttribute("aria-hidden")).toBe("true")
    expect((spacer.firstElementChild as HTMLElement).style.height).toBe(`${(10_000 - visible) * ROW}px`)
  })

  it("follows the scroll position, with each row's index among all rows", () => {
    render(<Table rows={items(10_000)} />)
    scrollTo(250_000) // row 5000 at the top edge
    const names = drawnNames().filter(Boolean)
    expect(names[0]).toBe("Item 4998") // 100 px of rows drawn above the edge
    expect(names).toContain(`Item ${5000 + Math.floor(window.innerHeight / ROW)}`)
    expect(screen.getByText("Item 5000").closest("tr")!.getAttribute("aria-rowindex")).toBe("5002")
    expect(screen.queryByText("Item 0")).toBeNull()
    const [above] = screen.getByRole("table").querySelectorAll<HTMLElement>("tbody tr[aria-hidden] td")
    expect(above.style.height).toBe(`${4998 * ROW}px`)
  })

  it("keeps the focused row and its neighbours drawn while they are scrolled away, and Tab walks on to the next row", async () => {
    render(<Table rows={items(1000)} />)
    const button = screen.getByRole("button", { name: "Open Item 3" })
    button.focus()
    await userEvent.tab()
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Open Item 4" }))

    scrollTo(20_000)
    expect(screen.getByRole("button", { name: "Open Item 4" })).toBe(document.activeElement)
    expect(screen.getByText("Item 4").closest("tr")!.getAttribute("aria-rowindex")).toBe("6")
    // Its neighbours stay too, so Tab and Shift+Tab go on from there.
    expect(drawnNames().slice(0, 5)).toEqual(["Item 2", "Item 3", "Item 4", "Item 5", "Item 6"])
    expect(screen.queryByText("Item 7")).toBeNull()

    act(() => (document.activeElement as HTMLElement).blur())
    scrollTo(40_000)
    expect(screen.queryByText("Item 4")).toBeNull()
  })

  it("draws the next rows as soon as the focus reaches the last drawn one", async () => {
    render(<Table rows={items(1000)} />)
    const last = drawnNames().at(-1)!
    const next = `Item ${Number(last.split(" ")[1]) + 1}`
    expect(screen.queryByText(next)).toBeNull()
    screen.getByRole("button", { name: `Open ${last}` }).focus()
    await userEvent.tab()
    expect(document.activeElement).toBe(screen.getByRole("button", { name: `Open ${next}` }))
  })

  it("renders again only the rows whose records changed", () => {
    const renderRow = vi.fn(cells)
    const rows = items(1000)
    const view = render(<Table rows={rows} renderRow={renderRow} />)
    const drawn = renderRow.mock.calls.length
    expect(drawn).toBeLessThan(40)

    renderRow.mockClear()
    const reloaded = rows.map((item) => ({ ...item }))
    reloaded[2] = { ...reloaded[2], name: "Renamed" }
    view.rerender(<Table rows={rows.slice()} renderRow={renderRow} />)
    expect(renderRow).not.toHaveBeenCalled()
    view.rerender(<Table rows={[...rows.slice(0, 2), reloaded[2], ...rows.slice(3)]} renderRow={renderRow} />)
    expect(renderRow.mock.calls.map(([item]) => item.name)).toEqual(["Renamed"])
    expect(screen.getByText("Renamed").closest("tr")!.getAttribute("aria-rowindex")).toBe("4")
  })

  it("shows the empty text across every column, and rows again when they come", () => {
    const view = render(<Table rows={[]} />)
    const cell = screen.getByText("Nothing here")
    expect(cell.getAttribute("colspan")).toBe("2")
    expect(screen.getByRole("table").getAttribute("aria-rowcount")).toBe("2")
    view.rerender(<Table rows={items(2)} />)
    expect(drawnNames()).toEqual(["Item 0", "Item 1"])
    expect(screen.getByRole("table").querySelectorAll("tbody tr[aria-hidden]")).toHaveLength(0)
  })
})
