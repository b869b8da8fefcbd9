import { cleanup, render, screen, waitFor, within } from "@testing-library/preact"
import userEvent from "@testing-library/user-event"
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest"
import { held, routeFrom, startFakeService, type FakeService, type RouteTable } from "../../test/fakeService"
import type { TabProps } from "../../foundation/views"
import { AppsView as View, type AppsViewProps } from "./AppsView"

// Each path answers from a table; a test can hold an answer back to decide the order in which
// overlapping requests finish.
let service: FakeService
let routes: RouteTable

beforeEach(async () => {
  localStorage.clear()
  service = await startFakeService()
  routes = {}
  service.route((request) => routeFrom(routes)(request))
})
afterEach(async () => {
  cleanup()
  await service.close()
})

const AppsView = (props: Omit<AppsViewProps, "tabViews"> & Partial<Pick<AppsViewProps, "tabViews">>) => (
  <View tabViews={{}} {...props} />
)

const appA = { id: "a", name: "Alpha", use_case: "game", is_owner: true }
const appB = { id: "b", name: "Beta", use_case: "website", is_owner: true }

function appRoutes(app: typeof appA, keys: number) {
  return {
    [`/apps/${app.id}`]: () => ({ body: { app, key_stats: { total: keys }, user_stats: { total: 0 } } }),
    [`/apps/${app.id}/keys`]: () => ({ body: { keys: [] } }),
    [`/apps/${app.id}/integrations`]: () => ({ body: {} }),
  }
}

function counter(label: string) {
  return within(screen.getByLabelText("App header")).getByText(label).nextElementSibling?.textContent
}

describe("apps view loading", () => {
  it("drops the answers for an app that is no longer selected", async () => {
    const slowA = held()
    routes = { "/apps": () => ({ body: { apps: [appA, appB] } }), ...appRoutes(appA, 7), ...appRoutes(appB, 2) }
    routes["/apps/a"] = slowA.answer
    render(<AppsView token="t" refreshToken={0} setMessage={() => {}} />)

    await screen.findByRole("heading", { name: "Alpha" })
    await userEvent.click(screen.getByRole("button", { name: /Beta/ }))
    await waitFor(() => expect(counter("Keys")).toBe("2"))

    slowA.release({ body: { app: appA, key_stats: { total: 7 } } })
    await new Promise((ok) => setTimeout(ok, 20))
    expect(screen.getByRole("heading", { name: "Beta" })).toBeTruthy()
    expect(counter("Keys")).toBe("2")
  })

  it("keeps the previous detail when one of the three app requests fails", async () => {
    const setMessage = vi.fn()
    routes = { "/apps": () => ({ body: { apps: [appA] } }), ...appRoutes(appA, 7) }
    const view = render(<AppsView token="t" refreshToken={0} setMessage={setMessage} />)
    await waitFor(() => expect(counter("Keys")).toBe("7"))

    routes["/apps/a"] = () => ({ body: { app: appA, key_stats: { total: 9 } } })
    routes["/apps/a/integrations"] = () => ({ status: 500, body: { message: "Integrations are down." } })
    view.rerender(<AppsView token="t" refreshToken={1} setMessage={setMessage} />)

    await waitFor(() => expect(setMessage).toHaveBeenCalledWith({ tone: "error", text: "Integrations are down." }))
    expect(counter("Keys")).toBe("7")
  })

  it("makes no app requests when there are no apps", async () => {
    routes = { "/apps": () => ({ body: {} }) }
    render(<AppsView token="t" refreshToken={0} setMessage={() => {}} />)
    await screen.findByText("No apps yet")
    expect(screen.getByText("Create an app or choose an existing one to manage keys and team access.")).toBeTruthy()
    // Nothing follows the list load: give a stray app request the time to show up.
    await waitFor(() => expect(service.calls().length).toBeGreaterThan(0))
    await new Promise((ok) => setTimeout(ok, 100))
    expect(service.calls()).toEqual(["GET /apps"])
  })
})

describe("refreshing the workspace", () => {
  it("reloads the selected app even when the list fails to load", async () => {
    const setMessage = vi.fn()
    routes = {
      "/apps": () => ({ body: { apps: [appA] } }),
      ...appRoutes(appA, 7),
      "/apps/a/workspace-ops": () => ({ body: { app: appA } }),
    }
    const Probe = ({ refreshWorkspace }: TabProps) => <button onClick={() => void refreshWorkspace()}>Refresh workspace</button>
    render(<AppsView token="t" refreshToken={0} setMessage={setMessage} tabViews={{ features: Probe }} />)
    await waitFor(() => expect(counter("Keys")).toBe("7"))
    await userEvent.click(screen.getByRole("tab", { name: "Features" }))

    routes["/apps"] = () => ({ status: 503, body: { message: "Apps are resting." } })
    routes["/apps/a"] = () => ({ body: { app: appA, key_stats: { total: 9 } } })
    await userEvent.click(await screen.findByRole("button", { name: "Refresh workspace" }))
    await waitFor(() => expect(counter("Keys")).toBe("9"))
    expect(setMessage).toHaveBeenCalledWith({ tone: "error", text: "Apps are resting." })
  })
})

describe("copy buttons", () => {
  afterEach(() => {
    delete (navigator as { clipboard?: unknown }).clipboard
  })

  it.each([
    ["takes the text", () => Promise.resolve(), [{ tone: "ok", text: "App ID copied." }]],
    [
      "refuses",
      () => Promise.reject(new DOMException("denied", "NotAllowedError")),
      [{ tone: "ok", text: "App ID copied." }, { tone: "error", text: "Failed to copy the app ID." }],
    ],
  ])("confirm at once and take it back when the clipboard %s", async (_name, writeText, want) => {
    Object.defineProperty(navigator, "clipboard", { value: { writeText: vi.fn(writeText) }, configurable: true })
    routes = { "/apps": () => ({ body: { apps: [appA] } }), ...appRoutes(appA, 7) }
    const notices: unknown[] = []
    render(<AppsView token="t" refreshToken={0} setMessage={(notice) => notices.push(notice)} />)
    await waitFor(() => expect(counter("Keys")).toBe("7"))
    notices.length = 0
    await userEvent.click(screen.getByRole("button", { name: "Copy app ID" }))
    expect(notices[0]).toEqual({ tone: "ok", text: "App ID copied." })
    await new Promise((ok) => setTimeout(ok, 50))
    expect(notices).toEqual(want)
  })
})
