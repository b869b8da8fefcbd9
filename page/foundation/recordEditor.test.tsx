import { act, cleanup, render } from "@testing-library/preact"
import { afterEach, describe, expect, it, vi } from "vitest"
import { whole } from "./forms"
import { useOperation } from "./operation"
import { useRecordEditor, type RecordEditor } from "./recordEditor"

afterEach(cleanup)

interface Form {
  id: string | null
  name: string
  count: string
}
const empty = (): Form => ({ id: null, name: "", count: "" })

// A request the test ends when it chooses.
function pending() {
  let resolve!: () => void
  const promise = new Promise<void>((ok) => (resolve = ok))
  return { promise, resolve }
}

function renderEditor(scope: string, requests: { save: (form: Form) => Promise<unknown>; remove: (id: string) => Promise<unknown> }) {
  let editor!: RecordEditor<Form>
  const reload = vi.fn(async () => {})
  function View({ owner }: { owner: string }) {
    const ops = useOperation(() => {})
    editor = useRecordEditor<Form>({
      ops,
      name: "thing",
      empty,
      allowed: true,
      bounds: { count: whole(0, 9) },
      idOf: (form) => form.id,
      scope: owner,
      save: { request: requests.save, ok: "Saved.", failed: "Failed to save." },
      remove: { request: requests.remove, ok: "Deleted.", failed: "Failed to delete." },
      reload,
    })
    return null
  }
  const view = render(<View owner={scope} />)
  return { editor: () => editor, reload, moveTo: (owner: string) => view.rerender(<View owner={owner} />) }
}

describe("the record editor", () => {
  it("saves once while the save runs, then starts over and reloads; a bound keeps it from sending", async () => {
    const request = pending()
    const save = vi.fn(() => request.promise)
    const { editor, reload } = renderEditor("a", { save, remove: async () => {} })
    act(() => editor().setField("count", "1e1"))
    act(() => editor().save())
    expect(save).not.toHaveBeenCalled()
    act(() => editor().setField("count", " 7 "))
    act(() => editor().save())
    act(() => editor().save())
    expect(save).toHaveBeenCalledTimes(1)
    expect(editor().saving).toBe(true)
    await act(async () => request.resolve())
    expect(editor().form).toEqual(empty())
    expect(reload).toHaveBeenCalledTimes(1)
  })

  it("resets the form when its own record is deleted, and keeps it for another record", async () => {
    const { editor } = renderEditor("a", { save: async () => {}, remove: async () => {} })
    act(() => editor().edit({ id: "r1", name: "One", count: "" }))
    await act(async () => editor().remove("r2"))
    expect(editor().form.id).toBe("r1")
    await act(async () => editor().remove("r1"))
    expect(editor().form).toEqual(empty())
  })

  it("drops an edited record when its owner changes, but keeps a new record being typed", () => {
    const { editor, moveTo } = renderEditor("a", { save: async () => {}, remove: async () => {} })
    act(() => editor().edit({ id: "r1", name: "One", count: "" }))
    moveTo("b")
    expect(editor().form).toEqual(empty())
    act(() => editor().setField("name", "Typed"))
    moveTo("c")
    expect(editor().form.name).toBe("Typed")
  })
})
