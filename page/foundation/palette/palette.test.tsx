import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/preact"
import userEvent from "@testing-library/user-event"
import { useEffect } from "preact/hooks"
import { afterEach, beforeEach, describe, expect, it } from "vitest"
import { shellLayout } from "../../composition"
import { startFakeService, type FakeService, type Recorded } from "../../test/fakeService"
import { useNavigation } from "../navigation"
import { Shell } from "../Shell"
import type { SectionProps, ShellLayout } from "../views"
import { findEntries, paletteEntries } from "./entries"

// The Apps section as the palette meets it: it reports the app it shows, and shows what it was asked.
function AppsProbe({ refreshToken }: SectionProps) {
  const navigation = useNavigation()
  useEffect(() => {
    navigation.reportSelection({
      appId: "app_nebula",
      name: "Nebula Launcher",
      tabs: [
        { key: "overview", label: "Overview" },
        { key: "keys", label: "Keys" },
        { key: "store", label: "Store" },
      ],
      keys: [
        { key: "NEB-AAAA-1111", note: "beta group" },
        { key: "NEB-BBBB-2222" },
      ],
    })
  }, [])
  const request = navigation.request
  return (
    <p>
      {`apps refresh ${refreshToken}; `}
      {request ? `asked ${request.appId ?? "-"} ${request.tab ?? "-"} ${request.find ? `${request.find.table}:${request.find.text}` : "-"}` : "asked nothing"}
    </p>
  )
}
const layout: ShellLayout = {
  ...shellLayout,
  sections: shellLayout.sections.map((section) => (section.key === "apps" ? { ...section, view: AppsProbe } : section)),
}

let service: FakeService
beforeEach(async () => {
  service = await startFakeService()
  service.route((r: Recorded) => {
    if (r.path.endsWith("/apps")) return { body: { apps: [{ id: "app_nebula", name: "Nebula Launcher" }, { id: "app_orbit", name: "Orbit Web Console" }] } }
    if (r.path.endsWith("/overview")) return { body: { apps: [] } }
    return { body: {} }
  })
})
afterEach(async () => {
  cleanup()
  await service.close()
})

function renderShell() {
  render(<Shell token="tok" account={{ id: 1, email: "a@x.test" }} setMessage={() => {}} onAccountChanged={() => {}} onSignOut={() => {}} layout={layout} />)
}
const heading = () => screen.getByRole("heading", { level: 1 }).textContent
const field = () => screen.getByRole("combobox", { name: "Section, app, tab or key" })
const options = () => within(screen.getByRole("listbox")).getAllByRole("option").map((option) => option.querySelector(".palette-label")!.textContent)

describe("command palette", () => {
  it("opens with Ctrl+K as a labelled modal dialog, finds a section by a few letters and goes there with Enter", async () => {
    renderShell()
    const opener = screen.getByRole("button", { name: "Go to…" })
    opener.focus()
    await userEvent.keyboard("{Control>}k{/Control}")
    const dialog = await screen.findByRole("dialog", { name: "Go to" })
    expect(dialog.getAttribute("aria-modal")).toBe("true")
    await waitFor(() => expect(document.activeElement).toBe(field()))
    // The page behind it takes neither focus nor clicks.
    expect(document.querySelector(".shell")!.hasAttribute("inert")).toBe(true)

    await userEvent.type(field(), "acc")
    expect(options()[0]).toBe("Account")
    await userEvent.keyboard("{Enter}")
    expect(screen.queryByRole("dialog")).toBeNull()
    expect(heading()).toBe("Account")
    await waitFor(() => expect(document.activeElement).toBe(opener))
  })

  it("walks the results with the arrow keys, keeps the focus on Tab, and closes on Escape giving the focus back", async () => {
    renderShell()
    const nav = screen.getByText("Orders", { selector: ".nav-label" }).closest("button")!
    nav.focus()
    fireEvent.keyDown(nav, { key: "k", ctrlKey: true })
    await screen.findByRole("dialog", { name: "Go to" })
    await waitFor(() => expect(options()).toContain("Orbit Web Console"))
    await userEvent.type(field(), "o")
    const active = () => field().getAttribute("aria-activedescendant")
    const first = active()
    await userEvent.keyboard("{ArrowDown}")
    expect(active()).not.toBe(first)
    expect(document.getElementById(active()!)!.getAttribute("aria-selected")).toBe("true")
    await userEvent.keyboard("{ArrowUp}{ArrowUp}") // wraps to the last result
    expect(active()).toBe(document.querySelectorAll("[role=option]")[options().length - 1].id)
    await userEvent.tab()
    expect(document.activeElement).toBe(field())
    await userEvent.keyboard("{Escape}")
    expect(screen.queryByRole("dialog")).toBeNull()
    expect(heading()).toBe("Overview")
    await waitFor(() => expect(document.activeElement).toBe(nav))
  })

  it("reaches an app, a tab and a key of the app shown last, by part of their text", async () => {
    renderShell()
    fireEvent.click(screen.getByText("Apps", { selector: ".nav-label" }).closest("button")!)
    await screen.findByText(/asked nothing/)
    fireEvent.click(screen.getByText("Team", { selector: ".nav-label" }).closest("button")!)

    const cases = [
      { typed: "bbbb", first: "NEB-BBBB-2222", asked: "asked app_nebula keys keys:NEB-BBBB-2222" },
      { typed: "beta", first: "NEB-AAAA-1111", asked: "asked app_nebula keys keys:NEB-AAAA-1111" },
      { typed: "store", first: "Store", asked: "asked app_nebula store -" },
      { typed: "orbit", first: "Orbit Web Console", asked: "asked app_orbit - -" },
    ]
    for (const { typed, first, asked } of cases) {
      fireEvent.keyDown(document.body, { key: "k", ctrlKey: true })
      await screen.findByRole("dialog")
      await waitFor(() => expect(options()).toContain("Nebula Launcher"))
      await userEvent.type(field(), typed)
      expect(options()[0]).toBe(first)
      await userEvent.keyboard("{Enter}")
      expect(heading()).toBe("Apps")
      expect(screen.getByText(/^apps refresh/).textContent).toContain(asked)
    }
  })
})

describe("shell shortcuts", () => {
  it.each([
    ["Ctrl+2 opens the second section", { key: "2", code: "Digit2", ctrlKey: true }, "Apps", "apps refresh 0"],
    ["Ctrl+6 opens the sixth", { key: "6", code: "Digit6", ctrlKey: true }, "Account", null],
    ["AZERTY's Ctrl+& is Ctrl+1 by its place", { key: "&", code: "Digit1", ctrlKey: true }, "Overview", null],
    ["Ctrl+Shift+2 is not a shortcut", { key: "@", code: "Digit2", ctrlKey: true, shiftKey: true }, "Orders", null],
  ])("%s", (_name, keys, section, text) => {
    renderShell()
    fireEvent.click(screen.getByText("Orders", { selector: ".nav-label" }).closest("button")!)
    fireEvent.keyDown(document.body, keys)
    expect(heading()).toBe(section)
    if (text) expect(screen.getByText(new RegExp(text))).toBeTruthy()
  })

  it("refreshes with Ctrl+R, and does nothing while the user types in a field", async () => {
    renderShell()
    fireEvent.click(screen.getByText("Apps", { selector: ".nav-label" }).closest("button")!)
    const reload = fireEvent.keyDown(document.body, { key: "r", ctrlKey: true })
    expect(reload).toBe(false) // the browser's own reload is held back
    expect(screen.getByText(/apps refresh 1/)).toBeTruthy()

    const input = document.createElement("input")
    document.querySelector(".content")!.appendChild(input)
    for (const keys of [{ key: "r", ctrlKey: true }, { key: "k", ctrlKey: true }, { key: "1", code: "Digit1", ctrlKey: true }]) {
      expect(fireEvent.keyDown(input, keys)).toBe(true)
    }
    expect(screen.getByText(/apps refresh 1/)).toBeTruthy()
    expect(heading()).toBe("Apps")
    expect(screen.queryByRole("dialog")).toBeNull()
  })
})

describe("palette entries", () => {
  const entries = paletteEntries(
    layout,
    [{ id: "app_1", name: "Keystone" }, { id: "app_2", name: "" }],
    { appId: "app_1", name: "Keystone", tabs: [{ key: "keys", label: "Keys" }], keys: [{ key: "KS-1" }, { key: "" }] },
  )
  it.each([
    ["a blank query lists everything but the keys", "", ["Overview", "Apps", "Customers", "Orders", "Team", "Account", "Settings", "Integrations", "Updater", "Keystone", "app_2", "Keys"]],
    ["labels starting with the query come first", "app", ["Apps", "app_2", "Keystone"]],
    ["every word must be found, in any order", "keystone ks", ["KS-1"]],
    ["details and kinds are searched too", "settings", ["Settings", "Account", "Integrations", "Updater"]],
    ["nothing found", "zzz", []],
  ])("%s", (_name, query, labels) => {
    expect(findEntries(entries, query, 50).shown.map((entry) => entry.label)).toEqual(labels)
  })

  it("caps what it shows and counts the rest", () => {
    const many = paletteEntries(layout, [], { appId: "a", name: "A", tabs: [], keys: Array.from({ length: 300 }, (_, i) => ({ key: `K-${i}` })) })
    expect(findEntries(many, "k-", 50)).toMatchObject({ total: 300 })
    expect(findEntries(many, "k-", 50).shown).toHaveLength(50)
  })
})
