import { cleanup, render, screen } from "@testing-library/preact"
import { afterEach, describe, expect, it, vi } from "vitest"
import { lazyView } from "./lazyView"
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
})
