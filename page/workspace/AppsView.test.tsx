import { cleanup, render, screen, waitFor, within } from "@testing-library/preact"
import userEvent from "@testing-library/user-event"
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest"
import { AppsView } from "./AppsView"

// A stand-in for the service at the fetch level: each path answers from a table, and a test can hold
// an answer back to decide the order in which overlapping requests finish.
type Answer = { status?: number; body: unknown }
let routes: Record<string, () => Answer | Promise<Answer>>
const requests: string[] = []

beforeEach(() => {
  requests.length = 0
  vi.stubGlobal("fetch", async (url: string, init: RequestInit = {}) => {
    const path = new URL(url).pathname.replace(/^\/api\/dashboard\/v1/, "")
    requests.push(`${init.method ?? "GET"} ${path}`)
    const route = routes[path]
    const answer = route ? await route() : { status: 404, body: { message: `no route ${path}` } }
    return new Response(JSON.stringify(answer.body), { status: answer.status ?? 200 })
  })
})
afterEach(() => {
  cleanup()
  vi.unstubAllGlobals()
})

function held() {
  let release!: (answer: Answer) => void
  const promise = new Promise<Answer>((ok) => (release = ok))
  return { answer: () => promise, release }
}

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
    expect(requests).toEqual(["GET /apps"])
  })
})
