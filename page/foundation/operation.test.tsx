import { act, cleanup, render, screen, waitFor } from "@testing-library/preact"
import { afterEach, describe, expect, it, vi } from "vitest"
import { ApiError } from "./api"
import { useLoad, useOperation, type Load, type Operation, type Operations } from "./operation"
import type { Notice } from "./types"

afterEach(cleanup)

// A request the test ends when it chooses.
function pending<T>() {
  let resolve!: (value: T) => void
  let reject!: (failure: unknown) => void
  const promise = new Promise<T>((ok, fail) => ((resolve = ok), (reject = fail)))
  return { request: () => promise, resolve, reject }
}

// Two buttons on one view, each disabled while its own operation runs, showing the design's busy labels.
function renderView() {
  const notices: (Notice | null)[] = []
  let ops!: Operations
  function View() {
    ops = useOperation((notice) => notices.push(notice))
    return (
      <>
        <button disabled={ops.running("save")}>{ops.running("save") ? "Saving..." : "Save"}</button>
        <button disabled={ops.running("delete")}>{ops.running("delete") ? "Deleting..." : "Delete"}</button>
        <span>{ops.running() ? "busy" : "idle"}</span>
      </>
    )
  }
  const view = render(<View />)
  const start = <T,>(operation: Operation<T>) => {
    let done!: Promise<void>
    act(() => {
      done = ops.run(operation)
    })
    return done
  }
  return { ...view, notices, start, last: () => notices[notices.length - 1] }
}

const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement

describe("the operation frame", () => {
  it("clears the notice, reports success with the service's message or the fixed text, then runs the follow-up", async () => {
    const { start, notices } = renderView()
    const order: string[] = []
    await start({
      busy: "save",
      request: async () => ({ message: "Saved on the service." }),
      ok: "Saved.",
      failed: "Failed to save.",
      then: async () => {
        order.push(`follow-up after ${notices.length} notices`)
      },
    })
    await start({ busy: "save", request: async () => ({ message: "" }), ok: "Saved.", failed: "Failed to save." })
    expect(notices).toEqual([null, { tone: "ok", text: "Saved on the service." }, null, { tone: "ok", text: "Saved." }])
    expect(order).toEqual(["follow-up after 2 notices"])
  })

  it.each([
    ["an error object", new ApiError("Flag exists.", 409, null), "Flag exists."],
    ["a host text", "disk full", "Failed to save."],
    ["nothing at all", undefined, "Failed to save."],
    ["an error without a message", new Error(""), "Failed to save."],
  ])("reports a failure that is %s", async (_kind, failure, text) => {
    const { start, last } = renderView()
    await start({ busy: "save", request: () => Promise.reject(failure), ok: "Saved.", failed: "Failed to save." })
    expect(last()).toEqual({ tone: "error", text })
    expect(button("Save").disabled).toBe(false)
  })

  it("lets a failed follow-up replace the success notice", async () => {
    const { start, notices } = renderView()
    await start({
      busy: "save",
      request: async () => ({}),
      ok: "Saved.",
      failed: "Failed to save.",
      then: () => Promise.reject("reload refused"),
    })
    expect(notices).toEqual([null, { tone: "ok", text: "Saved." }, { tone: "error", text: "Failed to save." }])
  })

  it("does nothing at all when the access test fails", async () => {
    const { start, notices } = renderView()
    const request = vi.fn(async () => ({}))
    await start({ busy: "save", allowed: false, request, ok: "Saved.", failed: "Failed to save." })
    expect(request).not.toHaveBeenCalled()
    expect(notices).toEqual([])
  })
})

describe("operations in flight", () => {
  it("keeps each control disabled while its own request runs, whichever ends first", async () => {
    const { start } = renderView()
    const save = pending<object>()
    const remove = pending<object>()
    const saving = start({ busy: "save", request: save.request, ok: "Saved.", failed: "x" })
    const deleting = start({ busy: "delete", request: remove.request, ok: "Deleted.", failed: "x" })
    expect(button("Saving...").disabled).toBe(true)
    expect(button("Deleting...").disabled).toBe(true)

    remove.resolve({})
    await deleting
    // The other operation ending must not free the save that still runs.
    await waitFor(() => expect(button("Delete").disabled).toBe(false))
    expect(button("Saving...").disabled).toBe(true)
    expect(screen.getByText("busy")).toBeTruthy()

    save.resolve({})
    await saving
    await waitFor(() => expect(button("Save").disabled).toBe(false))
    expect(screen.getByText("idle")).toBeTruthy()
  })

  it("ignores a second start of an operation whose request still runs", async () => {
    const { start } = renderView()
    const save = pending<object>()
    const request = vi.fn(save.request)
    const first = start({ busy: "save", request, ok: "Saved.", failed: "x" })
    await start({ busy: "save", request, ok: "Saved.", failed: "x" })
    expect(request).toHaveBeenCalledTimes(1)
    save.resolve({})
    await first
  })

  it("shows nothing for answers that arrive after the view is gone", async () => {
    const { start, notices, unmount } = renderView()
    const ok = pending<object>()
    const failing = pending<object>()
    const followUp = vi.fn()
    const saving = start({ busy: "save", request: ok.request, ok: "Saved.", failed: "x", then: followUp })
    const deleting = start({ busy: "delete", request: failing.request, ok: "Deleted.", failed: "Failed to delete." })
    unmount()
    ok.resolve({ message: "late" })
    failing.reject(new Error("late failure"))
    await Promise.all([saving, deleting])
    expect(notices).toEqual([null, null])
    expect(followUp).not.toHaveBeenCalled()
  })
})

describe("the load frame", () => {
  // A view that loads the record of its key and shows the data, the failure or "Loading".
  function renderLoad(initialKey: string | null, requests: Map<string, ReturnType<typeof pending<string>>[]>) {
    const notices: (Notice | null)[] = []
    let load!: Load<string>
    function View({ id }: { id: string | null }) {
      load = useLoad({
        key: id,
        request: () => {
          const next = pending<string>()
          requests.set(id!, [...(requests.get(id!) ?? []), next])
          return next.request()
        },
        failed: "Failed to load the record.",
        setMessage: (notice) => notices.push(notice),
      })
      return <p>{load.failure ?? load.data ?? (load.loading ? "Loading" : "Nothing")}</p>
    }
    const view = render(<View id={initialKey} />)
    return { ...view, notices, load: () => load, show: (id: string | null) => view.rerender(<View id={id} />) }
  }
  const shown = () => screen.getByRole("paragraph").textContent

  it("shows a failure in place of the data, and a retry loads again", async () => {
    const requests = new Map<string, ReturnType<typeof pending<string>>[]>()
    const { notices, load } = renderLoad("k1", requests)
    expect(shown()).toBe("Loading")
    await act(async () => requests.get("k1")![0].reject("host text"))
    expect(shown()).toBe("Failed to load the record.")
    expect(notices.at(-1)).toEqual({ tone: "error", text: "Failed to load the record." })
    act(() => void load().reload())
    expect(shown()).toBe("Loading")
    await act(async () => requests.get("k1")![1].resolve("record one"))
    expect(shown()).toBe("record one")
  })

  it("lets a caller that reports failures itself refresh: the failure rejects and posts no notice", async () => {
    const requests = new Map<string, ReturnType<typeof pending<string>>[]>()
    const { notices, load } = renderLoad("k1", requests)
    await act(async () => requests.get("k1")![0].resolve("record one"))
    let refreshed!: Promise<void>
    act(() => void (refreshed = load().refresh()))
    const outcome = refreshed.then(() => "resolved", (failure: unknown) => failure)
    await act(async () => requests.get("k1")![1].reject("host text"))
    expect(await outcome).toBe("host text")
    expect(notices).toEqual([])
    expect(shown()).toBe("Failed to load the record.")
    act(() => void (refreshed = load().refresh()))
    await act(async () => requests.get("k1")![2].resolve("record one again"))
    await expect(refreshed).resolves.toBeUndefined()
    expect(shown()).toBe("record one again")
  })

  it("never shows one key's answer for another, and drops an overtaken answer", async () => {
    const requests = new Map<string, ReturnType<typeof pending<string>>[]>()
    const { show } = renderLoad("k1", requests)
    await act(async () => requests.get("k1")![0].resolve("record one"))
    show("k2")
    expect(shown()).toBe("Loading")
    show("k1")
    await act(async () => requests.get("k2")![0].resolve("record two"))
    expect(shown()).toBe("Loading")
    await act(async () => requests.get("k1")![1].resolve("record one again"))
    expect(shown()).toBe("record one again")
    show(null)
    expect(shown()).toBe("Nothing")
  })
})

describe("the copy action", () => {
  function renderCopy() {
    const notices: (Notice | null)[] = []
    function View() {
      const ops = useOperation((notice) => notices.push(notice))
      return <button onClick={() => ops.copy("secret", "Copied.", "Failed to copy.")}>Copy</button>
    }
    render(<View />)
    return notices
  }
  const clipboard = (writeText: () => Promise<void>) =>
    Object.defineProperty(navigator, "clipboard", { value: { writeText: vi.fn(writeText) }, configurable: true })

  it("confirms at once, without waiting for a slow clipboard that then takes the text", async () => {
    const write = pending<void>()
    clipboard(write.request)
    const notices = renderCopy()
    act(() => button("Copy").click())
    expect(notices.at(-1)).toEqual({ tone: "ok", text: "Copied." })
    await act(async () => write.resolve())
    expect(notices.at(-1)).toEqual({ tone: "ok", text: "Copied." })
  })

  it("takes the confirmation back when the clipboard refuses", async () => {
    clipboard(() => Promise.reject(new DOMException("denied", "NotAllowedError")))
    const notices = renderCopy()
    act(() => button("Copy").click())
    await waitFor(() => expect(notices.at(-1)).toEqual({ tone: "error", text: "Failed to copy." }))
  })
})
