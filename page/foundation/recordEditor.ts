// The form of one service record (a flag, a grant, a product …): edit, save then start over and
// reload, delete with the form reset when its own record goes. Busy keys go through the view's
// operation frame, so a second start of a running save or delete sends nothing.
import { useCallback, useRef, useState } from "preact/hooks"
import { invalidFields, type Bounds } from "./forms"
import { useOnChange } from "./onChange"
import type { Operations } from "./operation"

export interface RecordEditorOptions<Form> {
  ops: Operations
  // The busy keys: "{name}-save" and "{name}-delete-{id}".
  name: string
  empty: () => Form
  // The access test of saves and deletes; read-only users still fill the form with Edit.
  allowed: boolean
  bounds?: Bounds<Form>
  // The identity of the record the form holds, null for a new one.
  idOf: (form: Form) => string | null
  // What the record belongs to (the inspected key of a grant). When it changes, an edit of a record
  // of the old owner is dropped, so a save never posts that record's id under the new owner.
  scope?: string
  save: { request: (form: Form) => Promise<unknown>; ok: string; failed: string }
  remove?: { request: (id: string) => Promise<unknown>; ok: string; failed: string }
  // The follow-up loads after a save or delete, in order.
  reload: () => unknown
}

export interface RecordEditor<Form> {
  form: Form
  setField: <K extends keyof Form>(field: K, value: Form[K]) => void
  // Fills the form from a listed record (Edit), or starts over with `empty()`.
  edit: (form: Form) => void
  startOver: () => void
  allowed: boolean
  saving: boolean
  // Blocked while a field breaks its bound; nothing is sent then.
  save: () => void
  // The form's submit handler: the page stays, and save runs.
  submit: (event: Event) => void
  remove: (id: string) => void
  deleting: (id: string) => boolean
}

export function useRecordEditor<Form extends object>(options: RecordEditorOptions<Form>): RecordEditor<Form> {
  const { ops, name, empty, allowed, bounds = {}, scope } = options
  const [form, setForm] = useState<Form>(empty)
  const latest = useRef(options)
  latest.current = options

  useOnChange(scope, () => setForm((current) => (latest.current.idOf(current) === null ? current : latest.current.empty())))

  const setField = useCallback(<K extends keyof Form>(field: K, value: Form[K]) => setForm((current) => ({ ...current, [field]: value })), [])
  const edit = useCallback((next: Form) => setForm(next), [])
  const startOver = useCallback(() => setForm(latest.current.empty()), [])

  const save = () => {
    if (invalidFields(bounds, form).length > 0) return
    const sent = form
    void ops.run({
      busy: `${name}-save`,
      allowed,
      request: () => options.save.request(sent),
      ok: options.save.ok,
      failed: options.save.failed,
      then: async () => {
        setForm(latest.current.empty())
        await latest.current.reload()
      },
    })
  }

  const remove = useCallback(
    (id: string) => {
      const { remove, ops, allowed, name } = latest.current
      if (!remove) return
      void ops.run({
        busy: `${name}-delete-${id}`,
        allowed,
        request: () => remove.request(id),
        ok: remove.ok,
        failed: remove.failed,
        then: async () => {
          setForm((current) => (latest.current.idOf(current) === id ? latest.current.empty() : current))
          await latest.current.reload()
        },
      })
    },
    [],
  )

  return {
    form,
    setField,
    edit,
    startOver,
    allowed,
    saving: ops.running(`${name}-save`),
    save,
    submit: (event: Event) => {
      event.preventDefault()
      save()
    },
    remove,
    deleting: (id: string) => ops.running(`${name}-delete-${id}`),
  }
}
