import { cleanup, render, screen, within } from "@testing-library/preact"
import { afterEach, describe, expect, it } from "vitest"
import { OverviewView } from "./OverviewView"

afterEach(cleanup)

describe("OverviewView", () => {
  it("shows the loading card until data arrives", () => {
    render(<OverviewView data={null} />)
    expect(screen.getByText("Loading...")).toBeTruthy()
    expect(screen.queryByText("Getting started")).toBeNull()
  })

  it("renders an empty workspace with zero badges and the empty notes", () => {
    render(<OverviewView data={{ apps: [], key_count: 0 }} />)
    expect(screen.getByText("0 apps")).toBeTruthy()
    expect(screen.getByText("0 keys")).toBeTruthy()
    expect(screen.getByText("No logs yet")).toBeTruthy()
    expect(screen.getByText("No users yet")).toBeTruthy()
  })

  it("keeps the service's order and marks missing texts and step states", () => {
    render(
      <OverviewView
        data={{
          apps: [{ id: 1 }, { id: 2 }],
          key_count: 7,
          cockpit_cards: [
            { label: "Active keys", value: 0, sub: "Across all apps" },
            { label: "Revenue", value: "$12", sub: "" },
          ],
          launch_steps: [
            { label: "Create an app", description: "Register it", done: true },
            { label: "Issue a key", description: "First customer", done: false },
          ],
          recent_logs: [{ event: "key.generated", created_at: "2026-01-01 10:00" }],
          recent_users: [{ username: "mika", app_name: "Nimbus", created_at: "" }],
        }}
      />,
    )
    expect(screen.getByText("2 apps")).toBeTruthy()
    expect(screen.getByText("7 keys")).toBeTruthy()

    const labels = Array.from(document.querySelectorAll(".metric-label")).map((el) => el.textContent)
    expect(labels).toEqual(["Active keys", "Revenue"])
    // A numeric zero is a value, not a missing one.
    expect(Array.from(document.querySelectorAll(".metric-value")).map((el) => el.textContent)).toEqual(["0", "$12"])
    expect(Array.from(document.querySelectorAll(".metric-sub")).map((el) => el.textContent)).toEqual(["Across all apps", "—"])

    const steps = document.querySelectorAll(".checklist-row")
    expect(within(steps[0] as HTMLElement).getByText("Done").className).toBe("pill ok")
    expect(within(steps[1] as HTMLElement).getByText("Open").className).toBe("pill warn")

    const logRow = screen.getByText("key.generated").closest(".list-row") as HTMLElement
    expect(within(logRow).getByText("—")).toBeTruthy()
    expect(within(logRow).getByText("2026-01-01 10:00")).toBeTruthy()
    const userRow = screen.getByText("mika").closest(".list-row") as HTMLElement
    expect(within(userRow).getByText("Nimbus")).toBeTruthy()
    expect(within(userRow).getByText("—")).toBeTruthy()
    expect(screen.queryByText("No logs yet")).toBeNull()
  })

  it("reads a malformed response as an empty one", () => {
    render(<OverviewView data={{ apps: "many", key_count: "x", recent_logs: {}, launch_steps: [null] }} />)
    expect(screen.getByText("0 apps")).toBeTruthy()
    expect(screen.getByText("0 keys")).toBeTruthy()
    expect(screen.getByText("No logs yet")).toBeTruthy()
    expect(screen.getByText("Open")).toBeTruthy()
  })
})
