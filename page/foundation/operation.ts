// The operation frame every view runs its operations through, and the one guard against late answers.
import { useCallback, useEffect, useRef, useState } from "preact/hooks"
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
  return { run, running, guard }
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
      if (!allowed) return
      const mark = { key, started: ++started.current }
      setMarker(mark)
      void ops.run({ ...operation, busy: `${key}#${mark.started}`, allowed }).finally(() => {
        if (ops.guard.alive()) setMarker((current) => (current?.started === mark.started ? null : current))
      })
    },
    [allowed, ops.run, ops.guard],
  )
  return { marker: marker?.key ?? null, runMarked }
}
