// The operation frame every view runs its operations through, and the one guard against late answers.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "preact/hooks"
import { copyText } from "./browser"
import { failureText, messageOr } from "./notices"
import type { Notice, SetMessage } from "./types"

export interface Guard {
  // Whether the view is still shown.
  alive(): boolean
  // Starts a new answer on a channel ("app", "record" …). The returned test passes while the view
  // is shown and no newer answer has started on the same channel.
  latest(channel: string): () => boolean
}

// The one "still mounted / still current" guard. Answers that arrive after the view has gone, or
// after a newer request of the same kind has started, are dropped by asking it.
export function useGuard(): Guard {
  const state = useRef({ alive: true, started: new Map<string, number>() })
  useEffect(() => {
    state.current.alive = true
    return () => {
      state.current.alive = false
    }
  }, [])
  const guard = useRef<Guard | null>(null)
  if (!guard.current) {
    guard.current = {
      alive: () => state.current.alive,
      latest(channel) {
        const ticket = (state.current.started.get(channel) ?? 0) + 1
        state.current.started.set(channel, ticket)
        return () => state.current.alive && state.current.started.get(channel) === ticket
      },
    }
  }
  return guard.current
}

export interface Operation<T> {
  // The busy key: names the operation while it runs (its button shows its busy label and is disabled).
  busy: string
  // The access test; when false the operation does nothing at all.
  allowed?: boolean
  request: () => Promise<T>
  // The success notice: a fixed text (the response's `message` is preferred to it), or a function that
  // builds the notice from the result.
  ok: string | ((result: T) => string | Notice)
  // Shown when the failure is not an error object (host failures are plain texts).
  failed: string
  // Follow-up work after the success notice (state updates, then loads, in order). A failure here is
  // reported like the request's own, replacing the success notice.
  then?: (result: T) => unknown
}

export interface Operations {
  // Runs one operation: access test, notice cleared, busy set, request, success notice, follow-ups,
  // error notice on failure, busy cleared always. Once the view is gone nothing more is shown. A
  // second start of an operation whose own request still runs is ignored.
  run<T>(operation: Operation<T>): Promise<void>
  // With a key: whether that operation runs. Without: whether any operation of the view runs.
  running(key?: string): boolean
  // The one copy action of every copy button: the ok notice shows at once, without waiting for a slow
  // clipboard; should the clipboard refuse, the `refused` error notice takes its place. Call it straight
  // from the click handler (the clipboard is granted only inside the user's gesture).
  copy(text: string, copied: string, refused: string): void
  guard: Guard
}

// Every operation in flight is counted by its key, so one ending (or another starting) never frees a
// control whose own request is still running.
export function useOperation(setMessage: SetMessage): Operations {
  const guard = useGuard()
  const inFlight = useRef(new Map<string, number>())
  const [, redraw] = useState(0)

  const change = (key: string, by: number) => {
    const count = (inFlight.current.get(key) ?? 0) + by
    if (count > 0) inFlight.current.set(key, count)
    else inFlight.current.delete(key)
    if (guard.alive()) redraw((n) => n + 1)
  }

  const run = useCallback(async <T,>(operation: Operation<T>): Promise<void> => {
    if (operation.allowed === false || inFlight.current.has(operation.busy)) return
    setMessage(null)
    change(operation.busy, +1)
    try {
      const result = await operation.request()
      if (!guard.alive()) return
      const ok = typeof operation.ok === "string" ? messageOr(result, operation.ok) : operation.ok(result)
      setMessage(typeof ok === "string" ? { tone: "ok", text: ok } : ok)
      await operation.then?.(result)
    } catch (failure) {
      if (guard.alive()) setMessage({ tone: "error", text: failureText(failure, operation.failed) })
    } finally {
      change(operation.busy, -1)
    }
  }, [setMessage])

  const running = (key?: string) => (key === undefined ? inFlight.current.size > 0 : inFlight.current.has(key))
  const copy = (text: string, copied: string, refused: string) => {
    const accepted = copyText(text)
    setMessage({ tone: "ok", text: copied })
    void accepted.then((ok) => {
      if (!ok && guard.alive()) setMessage({ tone: "error", text: refused })
    })
  }
  return { run, running, copy, guard }
}

export interface Load<T> {
  // The answer for the current key; null before it arrives, and after a failure of a first load.
  data: T | null
  // The failure text of the current key's last load, shown in place of the data until a load succeeds.
  failure: string | null
  loading: boolean
  // Loads the current key again (a retry, or a follow-up after a change); never rejects.
  reload: () => Promise<void>
  // The same load for a caller that reports its failure itself: it rejects with the failure and posts
  // no notice (the failure text is still kept in place of the data).
  refresh: () => Promise<void>
}

export interface LoadOptions<T> {
  // What is loaded; a new key drops the old key's answer at once, null loads nothing.
  key: string | null
  request: () => Promise<T>
  // Shown (and put in the notice) when the failure is not an error object.
  failed: string
  setMessage: SetMessage
  // Further inputs that load the same key again (the shell's refresh counter).
  deps?: unknown[]
  // Called with an answer that is still current, just before it is shown (to follow it with a
  // selection or a form default).
  loaded?: (data: T) => void
}

// The one load frame: loads on mount and whenever the key or deps change, drops an answer that a newer
// load or the view's going has overtaken, and keeps the failure text so a failed load never reads as
// empty data or as loading for good.
export function useLoad<T>({ key, request, failed, setMessage, deps = [], loaded }: LoadOptions<T>): Load<T> {
  const guard = useGuard()
  const [state, setState] = useState<{ key: string | null; data: T | null; failure: string | null; loading: boolean }>({
    key,
    data: null,
    failure: null,
    loading: key !== null,
  })
  const latest = useRef({ key, request, failed, setMessage, loaded })
  latest.current = { key, request, failed, setMessage, loaded }

  const load = useCallback(async (quiet: boolean) => {
    const { key, request, failed, setMessage, loaded } = latest.current
    const current = guard.latest("load")
    const kept = (s: { key: string | null; data: T | null }) => (s.key === key ? s.data : null)
    if (key === null) {
      setState({ key, data: null, failure: null, loading: false })
      return
    }
    setState((s) => ({ key, data: kept(s), failure: null, loading: true }))
    try {
      const data = await request()
      if (!current()) return
      loaded?.(data)
      setState({ key, data, failure: null, loading: false })
    } catch (reason) {
      if (!current()) return
      const text = failureText(reason, failed)
      setState((s) => ({ key, data: kept(s), failure: text, loading: false }))
      if (quiet) throw reason
      setMessage({ tone: "error", text })
    }
  }, [guard])
  const reload = useCallback(() => load(false), [load])
  const refresh = useCallback(() => load(true), [load])

  // Sent while the view is being drawn, not after its first paint: the answer is a frame nearer.
  useLayoutEffect(() => {
    void reload()
  }, [key, ...deps])

  const mine = state.key === key
  return { data: mine ? state.data : null, failure: mine ? state.failure : null, loading: mine ? state.loading : key !== null, reload, refresh }
}

export interface Marked {
  // The key of the operation that holds the view's one busy marker, or null.
  marker: string | null
  // Runs an operation that takes the marker over, even from one still running; the marker is
  // cleared when the operation ends only while it is still its own. Nothing happens when
  // `allowed` is false.
  runMarked(key: string, operation: Omit<Operation<unknown>, "busy" | "allowed">): void
}

// For views with ONE busy marker that moves to the latest operation (a ticket, a history record):
// the earlier operation's controls are free again while its request still runs.
export function useMarkedOperation(ops: Operations, allowed: boolean): Marked {
  const [marker, setMarker] = useState<{ key: string; started: number } | null>(null)
  const started = useRef(0)
  const runMarked = useCallback(
    (key: string, operation: Omit<Operation<unknown>, "busy" | "allowed">) => {
      // The marker may move away from a running request, but that request is never sent twice.
      if (!allowed || ops.running(key)) return
      const mark = { key, started: ++started.current }
      setMarker(mark)
      void ops.run({ ...operation, busy: key, allowed }).finally(() => {
        if (ops.guard.alive()) setMarker((current) => (current?.started === mark.started ? null : current))
      })
    },
    [allowed, ops.run, ops.running, ops.guard],
  )
  return { marker: marker?.key ?? null, runMarked }
}
