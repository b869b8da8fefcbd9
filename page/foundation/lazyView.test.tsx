import { cleanup, render, screen, waitFor } from "@testing-library/preact"
import { render as renderNow } from "preact"
import { afterEach, describe, expect, it, vi } from "vitest"
import { fetchLaterViewsWhenIdle, lazyView } from "./lazyView"
import { SectionBoundary } from "./SectionBoundary"

afterEach(cleanup)

const Hello = ({ name }: { name: string }) => <p>{`Hello ${name}`}</p>

describe("lazy view", () => {
  it("fetches its code once, on first show, and then draws with the props it was given", async () => {
    const load = vi.fn(async () => Hello)
    const View = lazyView(load)
    expect(load).not.toHaveBeenCalled()
    const first = render(<View name="Dana" />)
    expect(await screen.findByText("Hello Dana")).toBeTruthy()
    first.unmount()
    render(<View name="Ari" />)
    expect(screen.getByText("Hello Ari")).toBeTruthy() // already in: drawn at once
    expect(load).toHaveBeenCalledTimes(1)
  })

  it("hands a failed fetch to the section boundary and tries again the next time it is shown", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {})
    const load = vi.fn().mockRejectedValueOnce(new Error("offline")).mockResolvedValue(Hello)
    const View = lazyView<{ name: string }>(load)
    const first = render(
      <SectionBoundary>
        <View name="Dana" />
      </SectionBoundary>,
    )
    expect(await screen.findByRole("alert")).toBeTruthy()
    first.unmount()
    render(
      <SectionBoundary>
        <View name="Dana" />
      </SectionBoundary>,
    )
    expect(await screen.findByText("Hello Dana")).toBeTruthy()
    expect(load).toHaveBeenCalledTimes(2)
  })

  it("fetches ahead when the page is idle; a failed fetch ahead shows nothing and is tried again on show", async () => {
    vi.useFakeTimers()
    try {
      const ready = vi.fn(async () => Hello)
      const failing = vi.fn().mockRejectedValueOnce(new Error("offline")).mockResolvedValue(Hello)
      const Ready = lazyView(ready)
      const Failing = lazyView<{ name: string }>(failing)
      const stop = fetchLaterViewsWhenIdle()
      await vi.advanceTimersByTimeAsync(5000)
      stop()
      expect(ready).toHaveBeenCalledTimes(1)
      expect(failing).toHaveBeenCalledTimes(1)
      render(<Ready name="Dana" />)
      expect(screen.getByText("Hello Dana")).toBeTruthy() // no wait for the code: it is in
      render(
        <SectionBoundary>
          <Failing name="Ari" />
        </SectionBoundary>,
      )
      await vi.advanceTimersByTimeAsync(0)
      expect(screen.queryByRole("alert")).toBeNull()
      expect(screen.getByText("Hello Ari")).toBeTruthy()
      expect(failing).toHaveBeenCalledTimes(2)
    } finally {
      vi.useRealTimers()
    }
  })

  it("draws the view when its code came in between the first draw and the effects after the paint", async () => {
    // Code already fetched comes in at the next microtask; outside a test's act() the effects run
    // only after the paint, by when the code is in.
    const View = lazyView(() => Promise.resolve(Hello))
    const root = document.createElement("div")
    document.body.append(root)
    renderNow(<View name="Dana" />, root)
    try {
      await waitFor(() => expect(root.textContent).toBe("Hello Dana"))
    } finally {
      renderNow(null, root)
      root.remove()
    }
  })
})
