import { describe, expect, it } from "vitest"
import type { AppRecord } from "../foundation/views"
import { nebula, orbit, threeApps, vega, workspaces } from "./fixtures"
import { customerRows, mayRead, orderRows, teammateRows, unreadableNote, withStatus, type RecordKind } from "./model"

describe("what an app's role lets the user read", () => {
  it.each<[string, AppRecord, RecordKind, boolean]>([
    ["an owner, orders", { id: "a", is_owner: true }, "orders", true],
    ["an owner, team", { id: "a", is_owner: true }, "team", true],
    ["a viewer, orders", orbit, "orders", false],
    ["a viewer, tickets", orbit, "tickets", true],
    ["a billing teammate, orders", { id: "a", permissions: { manage_storefront: true } }, "orders", true],
    ["the billing flag alone, orders", { id: "a", can_manage_billing: true }, "orders", true],
    ["the support flag alone, tickets", { id: "a", can_support: true }, "tickets", true],
    ["an approver, team", { id: "a", permissions: { approve_destructive_actions: true } }, "team", true],
    ["no permissions at all, tickets", { id: "a" }, "tickets", false],
    ["a false grant, team", { id: "a", permissions: { view_team: false } }, "team", false],
  ])("%s: %s", (_name, app, kind, want) => {
    expect(mayRead(app, kind)).toBe(want)
  })

  it("names the apps that contribute nothing once, not once per record", () => {
    expect(unreadableNote(threeApps, "orders")).toBe("Orders of 1 app (Orbit) are not shown: your role there cannot read them.")
    expect(unreadableNote(threeApps, "tickets")).toBeNull()
    const many = ["A", "B", "C", "D", "E"].map((name) => ({ app: { id: name, name }, workspace: {} }))
    expect(unreadableNote(many, "team")).toBe("Teammates of 5 apps (A, B, C and 2 more) are not shown: your role there cannot read them.")
    expect(unreadableNote([{ app: nebula, workspace: {} }], "team")).toBeNull()
  })
})

describe("customer rows", () => {
  const rows = customerRows(threeApps)
  const find = (email: string, appId: string) => rows.find((row) => row.email.toLowerCase() === email && row.appId === appId)

  it("makes one row per person and app from orders, the fraud queue and tickets", () => {
    expect(rows.map((row) => `${row.email.toLowerCase()} ${row.appName}`)).toEqual([
      "ana@x.test Nebula",
      "ana@x.test Orbit",
      "bo@x.test Nebula",
      "cy@x.test Nebula",
      "dee@x.test Nebula",
      "eve@x.test Vega",
    ])
  })

  it("counts a person's orders and open tickets, with the newest order's status and the key an order issued", () => {
    expect(find("ana@x.test", "app_n")).toMatchObject({ name: "Ana", orders: 2, lastStatus: "pending", tickets: 1, openTickets: 1, key: "NEB-AAAA", keys: ["NEB-AAAA"] })
    // A ticket without a status is open; a resolved one is not.
    expect(find("ana@x.test", "app_o")).toMatchObject({ name: "Ana O", orders: 0, lastStatus: "", openTickets: 1, key: "" })
    expect(find("dee@x.test", "app_n")).toMatchObject({ orders: 0, tickets: 1, openTickets: 0 })
    // Known only from the fraud queue: its attempts are their orders.
    expect(find("cy@x.test", "app_n")).toMatchObject({ orders: 4, name: "" })
  })

  it("takes nothing from what the role cannot read, even when the record holds it", () => {
    expect(rows.some((row) => row.email === "zed@x.test")).toBe(false)
    const viewerOnly = customerRows([{ app: { ...orbit, permissions: {} }, workspace: workspaces.app_o }])
    expect(viewerOnly).toEqual([])
  })

  it("orders by the newest timestamp even when the record lists an older order first", () => {
    const [row] = customerRows([
      {
        app: vega,
        workspace: {
          storefront: {
            orders: [
              { id: "a", created_at: "2026-01-01T00:00:00Z", customer_email: "x@x.test", status: "failed" },
              { id: "b", created_at: "2026-02-01T00:00:00Z", customer_email: "x@x.test", status: "paid" },
            ],
          },
        },
      },
    ])
    expect(row.lastStatus).toBe("paid")
  })
})

describe("order rows", () => {
  it("lists every readable order of every app, newest first, with its app", () => {
    const rows = orderRows(threeApps)
    expect(rows.map((row) => `${row.order.id} ${row.appName}`)).toEqual(["o3 Nebula", "v1 Vega", "o2 Nebula", "o1 Nebula"])
    expect(rows[0]).toMatchObject({ key: "app_n\no3", appId: "app_n", status: "pending", order: { id: "o3", customer: "Ana", product: "Pro", statusText: "Pending" } })
  })

  it("puts orders without a readable time last, in the service's order", () => {
    const rows = orderRows([
      { app: vega, workspace: { storefront: { orders: [{ id: "x" }, { id: "y", created_at: "2026-01-01T00:00:00Z" }, { id: "z", created_at: "soon" }] } } },
    ])
    expect(rows.map((row) => row.order.id)).toEqual(["y", "x", "z"])
  })

  it.each([
    ["all", ["o3", "v1", "o2", "o1"]],
    ["paid", ["v1", "o1"]],
    ["pending", ["o3"]],
    ["failed", ["o2"]],
  ])("the status %s keeps %o", (status, ids) => {
    expect(withStatus(orderRows(threeApps), status).map((row) => row.order.id)).toEqual(ids)
  })
})

describe("rows built once per record", () => {
  it("reuses an app's rows while its entry stays the same, and builds them anew for a new record", () => {
    const [first] = threeApps
    const before = orderRows(threeApps).find((row) => row.order.id === "o3")
    expect(orderRows([first]).find((row) => row.order.id === "o3")).toBe(before)
    const reloaded = { app: first.app, workspace: structuredClone(first.workspace) }
    expect(orderRows([reloaded]).find((row) => row.order.id === "o3")).not.toBe(before)
    // The caller may sort what it gets without disturbing the next call.
    expect(orderRows([threeApps[2], first]).map((row) => row.order.id)).toEqual(["o3", "v1", "o2", "o1"])
  })
})

describe("teammate rows", () => {
  it("shows every person with their role in each app and when they were last active there", () => {
    const rows = teammateRows(threeApps)
    expect(rows.map((row) => [row.email, row.appName, row.roleLabel, row.lastSeen])).toEqual([
      ["ava@x.test", "Nebula", "Admin", "2026-12-04T08:00:00Z"],
      ["ava@x.test", "Orbit", "Viewer", ""],
      ["dana@x.test", "Nebula", "Owner", ""],
      ["teo@x.test", "Orbit", "Owner", ""],
    ])
  })

  it("takes no team from an app whose team the role cannot read", () => {
    expect(teammateRows([{ app: { ...orbit, permissions: { view_support: true } }, workspace: workspaces.app_o }])).toEqual([])
  })
})
