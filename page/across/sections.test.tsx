import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/preact"
import userEvent from "@testing-library/user-event"
import type { ComponentType } from "preact"
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest"
import { createKnownApps, KnownAppsContext, type KnownApps } from "../foundation/apps"
import { NavigationContext, type Destination, type Navigation } from "../foundation/navigation"
import type { AppRecord, SectionProps } from "../foundation/views"
import { held, startFakeService, type FakeService, type Reply, type RouteTable } from "../test/fakeService"
import { CustomersView } from "./CustomersView"
import { nebula, orbit, vega, workspaces } from "./fixtures"
import { OrdersView } from "./OrdersView"
import { TeamView } from "./TeamView"

let service: FakeService
let go: ReturnType<typeof vi.fn<(destination: Destination) => void>>

beforeEach(async () => {
  go = vi.fn<(destination: Destination) => void>()
  service = await startFakeService()
})
afterEach(async () => {
  cleanup()
  await service.close()
})

const opsPath = (app: AppRecord) => `GET /apps/${app.id}/workspace-ops`
const recordOf = (app: AppRecord): Reply => ({ body: { app, ...workspaces[app.id] } })

// The apps list and each app's record, with routes of a test's own in place of some.
function serve(apps: AppRecord[], own: RouteTable = {}) {
  service.routes({ "GET /apps": () => ({ body: { apps } }), ...Object.fromEntries(apps.map((app) => [opsPath(app), () => recordOf(app)])), ...own })
}

// `known`: the apps the session has already seen (the shell's overview), if any.
function show(View: ComponentType<SectionProps>, known: KnownApps | null = null) {
  const navigation: Navigation = { go, request: null, reportSelection() {}, selection: () => null }
  const setMessage = vi.fn()
  const ui = (refreshToken: number) => (
    <NavigationContext.Provider value={navigation}>
      <KnownAppsContext.Provider value={known}>
        <View token="t" refreshToken={refreshToken} setMessage={setMessage} />
      </KnownAppsContext.Provider>
    </NavigationContext.Provider>
  )
  const view = render(ui(0))
  return { setMessage, refresh: (refreshToken: number) => view.rerender(ui(refreshToken)) }
}

const bodyRows = (table: string) =>
  within(screen.getByRole("table", { name: table }))
    .getAllByRole("row")
    .slice(1)
    .map((row) => row.textContent)
const callsOf = (app: AppRecord) => service.calls().filter((call) => call === opsPath(app)).length
const pause = (ms: number) => new Promise((done) => setTimeout(done, ms))

describe("loading every app", () => {
  it("asks every app at once and shows the others' rows while one fails, in one line with a way to ask again", async () => {
    const first = held()
    const third = held()
    let orbitUp = false
    serve([nebula, orbit, vega], {
      [opsPath(nebula)]: first.answer,
      [opsPath(orbit)]: () => (orbitUp ? recordOf(orbit) : { status: 503, body: { message: "Orbit is resting." } }),
      [opsPath(vega)]: third.answer,
    })
    const { setMessage } = show(OrdersView)
    // All three are asked before any answers.
    await waitFor(() => expect([nebula, orbit, vega].map(callsOf)).toEqual([1, 1, 1]))
    first.release(recordOf(nebula))
    third.release(recordOf(vega))
    await screen.findByText("1 app could not be loaded: Orbit")
    await waitFor(() => expect(bodyRows("Orders").map((row) => row?.slice(0, 2))).toEqual(["o3", "v1", "o2", "o1"]))
    expect(setMessage).not.toHaveBeenCalled()

    orbitUp = true
    await userEvent.click(screen.getByRole("button", { name: "Try again" }))
    await screen.findByText("Orders of 1 app (Orbit) are not shown: your role there cannot read them.")
    expect(screen.queryByText(/could not be loaded/)).toBeNull()
    expect([nebula, orbit, vega].map(callsOf)).toEqual([1, 2, 1])
  })

  it.each([
    ["answers", (app: AppRecord) => recordOf(app), "Loading 1 of 2 apps..."],
    ["fails", () => ({ status: 503, body: { message: "Resting." } }), "1 app could not be loaded: Nebula"],
  ] as const)("shows one Loading... until the first app %s, then the section at once", async (_, reply, note) => {
    const first = held()
    serve([nebula, orbit], { [opsPath(nebula)]: first.answer, [opsPath(orbit)]: held().answer })
    show(CustomersView)
    await waitFor(() => expect(callsOf(nebula)).toBe(1))
    await pause(50)
    expect(screen.getByText("Loading...")).toBeTruthy()
    expect(screen.queryByRole("searchbox", { name: "Search" })).toBeNull()
    expect(screen.queryByRole("table")).toBeNull()
    first.release(reply(nebula))
    await screen.findByRole("table", { name: "Customers" })
    expect(screen.getByRole("searchbox", { name: "Search" })).toBeTruthy()
    expect(screen.getByText(note)).toBeTruthy()
  })

  it("sends no second request for an app whose request still runs when a refresh comes, and asks it again once it has answered", async () => {
    const slow = held()
    const answers = [slow.answer, async (): Promise<Reply> => recordOf(vega)]
    let running = 0
    let most = 0
    serve([vega], {
      [opsPath(vega)]: async () => {
        most = Math.max(most, ++running)
        const reply = await answers.shift()!()
        running -= 1
        return reply
      },
    })
    const { refresh } = show(OrdersView)
    await waitFor(() => expect(callsOf(vega)).toBe(1))
    refresh(1)
    await waitFor(() => expect(service.calls().filter((call) => call === "GET /apps")).toHaveLength(2))
    await pause(150)
    expect(callsOf(vega)).toBe(1)

    // The answer from before the refresh shows, then the one asked for after it.
    slow.release({ body: { app: vega, storefront: { orders: [{ id: "old", customer_email: "old@x.test", status: "paid" }] } } })
    await waitFor(() => expect(callsOf(vega)).toBe(2))
    await waitFor(() => expect(bodyRows("Orders").map((row) => row?.slice(0, 2))).toEqual(["v1"]))
    expect(most).toBe(1)
  })

  it("asks for the apps the session knows beside the apps list, once each per showing and refresh, and shows the list's apps only", async () => {
    const list = held()
    serve([nebula, orbit], { "GET /apps": list.answer, [opsPath(vega)]: () => recordOf(vega) })
    const known = createKnownApps()
    known.remember("other token", [orbit])
    known.remember("t", [nebula, vega])
    const { refresh } = show(OrdersView, known)
    // Before the list answers, the known apps are asked for.
    await waitFor(() => expect([nebula, orbit, vega].map(callsOf)).toEqual([1, 0, 1]))
    list.release({ body: { apps: [nebula, orbit] } })
    // The list adds Orbit and leaves Vega out: its rows are not shown.
    await screen.findByText("Orders of 1 app (Orbit) are not shown: your role there cannot read them.")
    expect(bodyRows("Orders").map((row) => row?.slice(0, 2))).toEqual(["o3", "o2", "o1"])
    expect([nebula, orbit, vega].map(callsOf)).toEqual([1, 1, 1])
    // The list it brought is what the session knows now.
    expect(known.ids("t")).toEqual(["app_n", "app_o"])

    refresh(1)
    await waitFor(() => expect([nebula, orbit, vega].map(callsOf)).toEqual([2, 2, 1]))
    await pause(100)
    expect([nebula, orbit, vega].map(callsOf)).toEqual([2, 2, 1])
  })

  it("asks the known apps again when the user retries a failed apps list, so one Try again brings the section", async () => {
    let up = false
    const down: Reply = { status: 503, body: { message: "Resting." } }
    service.routes({
      "GET /apps": () => (up ? { body: { apps: [vega] } } : down),
      [opsPath(vega)]: () => (up ? recordOf(vega) : down),
    })
    const known = createKnownApps()
    known.remember("t", [vega])
    show(OrdersView, known)
    await screen.findByText("Resting.", { selector: ".empty-note" })
    up = true
    await userEvent.click(screen.getByRole("button", { name: "Try again" }))
    await waitFor(() => expect(bodyRows("Orders").map((row) => row?.slice(0, 2))).toEqual(["v1"]))
    expect(screen.queryByText(/could not be loaded/)).toBeNull()
    expect(callsOf(vega)).toBe(2)
  })

  it("sends six apps' requests at a time, the next as soon as one answers, until every app is in", async () => {
    const many: AppRecord[] = Array.from({ length: 14 }, (_, i) => ({ id: `app${i}`, name: `App ${i}`, is_owner: true }))
    const gates = many.map(() => held())
    let running = 0
    let most = 0
    serve(
      many,
      Object.fromEntries(
        many.map((app, i) => [
          opsPath(app),
          async (): Promise<Reply> => {
            most = Math.max(most, ++running)
            const reply = await gates[i].answer()
            running -= 1
            return reply
          },
        ]),
      ),
    )
    show(TeamView)
    const asked = () => many.filter((app) => callsOf(app) > 0).length
    await waitFor(() => expect(asked()).toBe(6))
    await pause(100)
    expect(asked()).toBe(6)
    gates[0].release({ body: { app: many[0] } })
    await waitFor(() => expect(asked()).toBe(7))
    for (const gate of gates.slice(1)) gate.release({ body: {} })
    await waitFor(() => expect(asked()).toBe(14))
    await waitFor(() => expect(screen.queryByText(/Loading/)).toBeNull())
    expect(most).toBe(6)
    expect(many.map(callsOf)).toEqual(many.map(() => 1))
  })

  it("shows Loading... until the apps list arrives, and its failure with a way to ask again", async () => {
    const list = held()
    service.routes({ "GET /apps": list.answer })
    const { setMessage } = show(CustomersView)
    expect(screen.getByText("Loading...")).toBeTruthy()
    list.release({ status: 500, body: { message: "Apps are down." } })
    await screen.findByText("Apps are down.", { selector: ".empty-note" })
    expect(setMessage).toHaveBeenCalledWith({ tone: "error", text: "Apps are down." })
    serve([vega])
    await userEvent.click(screen.getByRole("button", { name: "Try again" }))
    await waitFor(() => expect(bodyRows("Customers")).toHaveLength(1))
  })

  it.each<[string, ComponentType<SectionProps>, string]>([
    ["Customers", CustomersView, "No customers yet"],
    ["Orders", OrdersView, "No orders yet"],
    ["Team", TeamView, "Team management coming soon."],
  ])("%s with no apps says %s", async (_name, View, empty) => {
    serve([])
    show(View)
    await screen.findByText(empty)
  })
})

describe("customers", () => {
  it("narrows by e-mail, name or key as the user types, says how many match, and sends nothing", async () => {
    serve([nebula, orbit, vega])
    show(CustomersView)
    const count = await screen.findByText("6 customers")
    const search = screen.getByRole("searchbox", { name: "Search" })
    expect(search.getAttribute("placeholder")).toBe("Email, name, or key")
    expect(search.getAttribute("aria-describedby")).toBe(count.id)
    // Orbit's orders are not the viewer's to read: said once, not per customer.
    expect(screen.getAllByText("Orders of 1 app (Orbit) are not shown: your role there cannot read them.")).toHaveLength(1)
    const sent = service.calls().length

    await userEvent.type(search, "neb-aaaa")
    expect(screen.getByText("1 of 6 customers matches")).toBeTruthy()
    expect(bodyRows("Customers")[0]).toContain("NEB-AAAA")

    await userEvent.clear(search)
    await userEvent.type(search, "ana")
    expect(screen.getByText("2 of 6 customers match")).toBeTruthy()

    fireEvent.change(screen.getByRole("combobox", { name: "Filter by App" }), { target: { value: "app_o" } })
    expect(screen.getByText("1 of 1 customer matches")).toBeTruthy()
    expect(bodyRows("Customers")).toEqual([expect.stringContaining("Ana O")])

    await userEvent.clear(search)
    await userEvent.type(search, "nobody")
    expect(screen.getByText("No customers match the search.")).toBeTruthy()
    expect(service.calls().length).toBe(sent)
  })

  it("lists All Apps and every app in Filter by App", async () => {
    serve([nebula, orbit, vega])
    show(CustomersView)
    const choice = await screen.findByRole("combobox", { name: "Filter by App" })
    await waitFor(() => expect(within(choice).getAllByRole("option").map((option) => option.textContent)).toEqual(["All Apps", "Nebula", "Orbit", "Vega"]))
  })

  it.each<[string, Destination]>([
    ["Orders of Ana@X.test in Nebula", { section: "apps", appId: "app_n", tab: "store", find: { table: "orders", text: "Ana@X.test" } }],
    ["Tickets of Ana@X.test in Nebula", { section: "apps", appId: "app_n", tab: "portal", find: { table: "tickets", text: "Ana@X.test" } }],
    ["Key of Ana@X.test in Nebula", { section: "apps", appId: "app_n", tab: "keys", find: { table: "keys", text: "NEB-AAAA" } }],
    ["Tickets of ana@x.test in Orbit", { section: "apps", appId: "app_o", tab: "portal", find: { table: "tickets", text: "ana@x.test" } }],
  ])("the button %s leads to its tab", async (name, destination) => {
    serve([nebula, orbit, vega])
    show(CustomersView)
    await userEvent.click(await screen.findByRole("button", { name }))
    expect(go).toHaveBeenCalledWith(destination)
  })

  it("offers only what a person has: no orders button without orders, no key button without a key", async () => {
    serve([nebula, orbit, vega])
    show(CustomersView)
    await screen.findByRole("button", { name: "Orders of bo@x.test in Nebula" })
    expect(screen.queryByRole("button", { name: "Orders of ana@x.test in Orbit" })).toBeNull()
    expect(screen.queryByRole("button", { name: "Key of bo@x.test in Nebula" })).toBeNull()
    expect(screen.queryByRole("button", { name: "Tickets of bo@x.test in Nebula" })).toBeNull()
  })
})

describe("orders", () => {
  it("filters by status across apps with the count, and a row opens the order in its app's Store tab", async () => {
    serve([nebula, orbit, vega])
    show(OrdersView)
    await screen.findByText("4 orders")
    fireEvent.change(screen.getByRole("combobox", { name: "Status" }), { target: { value: "paid" } })
    expect(screen.getByText("2 orders")).toBeTruthy()
    expect(bodyRows("Orders").map((row) => row?.slice(0, 2))).toEqual(["v1", "o1"])
    await userEvent.type(screen.getByRole("searchbox", { name: "Filter orders" }), "vega")
    expect(screen.getByText("1 of 2 orders matches")).toBeTruthy()
    await userEvent.click(screen.getByRole("button", { name: "Open order v1 in Vega" }))
    expect(go).toHaveBeenCalledWith({ section: "apps", appId: "app_v", tab: "store", find: { table: "orders", text: "v1" } })

    await userEvent.clear(screen.getByRole("searchbox", { name: "Filter orders" }))
    fireEvent.change(screen.getByRole("combobox", { name: "Status" }), { target: { value: "failed" } })
    expect(bodyRows("Orders").map((row) => row?.slice(0, 2))).toEqual(["o2"])
  })
})

describe("team", () => {
  it("shows each person's role in each app and when they were last active there", async () => {
    serve([nebula, orbit, vega])
    show(TeamView)
    await screen.findByText("4 members")
    const rows = bodyRows("Organization Team")
    expect(rows[0]).toContain("Nebula")
    expect(rows[0]).toContain("Admin")
    expect(rows[0]).toContain("2026-12-04T08:00:00Z")
    expect(rows[1]).toContain("Viewer")
    expect(rows[1]).toContain("—")
    expect(screen.queryByText("Team management coming soon.")).toBeNull()
    await userEvent.click(screen.getByRole("button", { name: "Access of ava@x.test in Orbit" }))
    expect(go).toHaveBeenCalledWith({ section: "apps", appId: "app_o", tab: "access", find: { table: "members", text: "ava@x.test" } })
  })
})
