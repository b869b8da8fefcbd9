// The one loader of the sections that look across apps: the user's apps and every app's
// workspace-ops record, all apps at once and each app one request at a time.
import { useCallback, useLayoutEffect, useMemo, useRef, useState } from "preact/hooks"
import { useAppsList, useKnownApps } from "../foundation/apps"
import { failureText } from "../foundation/notices"
import { useGuard } from "../foundation/operation"
import { asRecord } from "../foundation/records"
import type { SetMessage } from "../foundation/types"
import type { AppRecord, WorkspaceOps } from "../foundation/views"
import { getWorkspaceOps } from "../workspace/apps/api"
import type { AppWorkspace } from "./model"

// The last answer for one app: its record (kept through a failed reload) and the failure, if the
// last load failed.
interface AppLoad {
  record: WorkspaceOps | null
  failure: string | null
}

export interface AcrossApps {
  // Whether there is something to show: the apps list has arrived, and it is empty or an app has
  // answered. Until then the section shows one small "Loading..." (or the list's failure): the
  // section's entrance then moves that little card rather than a whole empty section, and its
  // rows come in with the section instead of a frame or two after it.
  ready: boolean
  listFailure: string | null
  retryList: () => void
  // Every app of the list, in its order.
  all: readonly AppRecord[]
  // The apps whose record has arrived, with their record (the same array until something changes).
  apps: readonly AppWorkspace[]
  // How many apps of the list have not answered yet.
  waiting: number
  // The apps whose last load failed.
  failed: readonly AppRecord[]
  retryFailed: () => void
}

const noApps: readonly AppRecord[] = []

// The browser reaches one service over six connections, and each of these requests takes a preflight
// of its own (it carries the session): fifty sent at once would put the first app's answer behind every
// other app's preflight. Six at a time keep the connections as busy and let the first answers come first.
const AT_ONCE = 6

// An app's request: waiting its turn or sent, and whether it is wanted again once it has answered.
interface Flight {
  sent: boolean
  again: boolean
}

// Loads when shown and again with every raise of `refreshToken`. A refresh that finds an app's
// request still running does not send a second one beside it: it asks for that app once more when
// the running one has answered, so what is shown is never older than the refresh.
export function useAcrossApps(token: string, refreshToken: number, setMessage: SetMessage): AcrossApps {
  const guard = useGuard()
  // Every list that arrives (the first, and each refresh's) loads every app on it, sent as soon as
  // the list is in rather than after it is drawn.
  const list = useAppsList(token, setMessage, {
    refreshToken,
    loaded: (apps) => {
      for (const app of apps) askFor(app.id)
    },
  })
  // Each showing, each refresh and each retry of the list is a round, and every app is asked for
  // once per round. The apps the session already knows are asked for at once, beside the list's own
  // request, instead of one round trip later; the list, when it comes, asks only for the apps it
  // adds. What is shown is still the list's apps alone.
  const known = useKnownApps()
  const round = useRef(0)
  const askedInRound = useRef(new Map<string, number>())
  const askFor = (appId: string) => {
    if (askedInRound.current.get(appId) === round.current) return
    askedInRound.current.set(appId, round.current)
    loadApp(appId)
  }
  const startRound = () => {
    round.current += 1
    for (const appId of known?.ids(token) ?? []) askFor(appId)
  }
  useLayoutEffect(startRound, [token, refreshToken])
  const [loads, setLoads] = useState<{ token: string; byApp: ReadonlyMap<string, AppLoad> }>({ token, byApp: new Map() })
  // The apps whose request waits its turn or runs.
  const flights = useRef(new Map<string, Flight>())
  const currentToken = useRef(token)
  currentToken.current = token

  // Answers are taken in once per frame, together: fifty apps answering one by one would otherwise
  // redraw every section's rows fifty times. The first answer is taken in at once: nothing is drawn
  // yet that it could redraw, and its rows are then in place when the next frame begins instead of
  // being drawn inside it, a frame later.
  const arrived = useRef<{ token: string; appId: string; next: (old: AppLoad | undefined) => AppLoad }[]>([])
  const firstTakenFor = useRef<string | null>(null)
  const takeIn = useCallback(() => {
    const batch = arrived.current
    arrived.current = []
    if (!guard.alive() || batch.length === 0) return
    setLoads((current) => {
      // Only answers for the session still shown count.
      const token = currentToken.current
      const live = batch.filter((answer) => answer.token === token)
      if (live.length === 0) return current
      const byApp = new Map(current.token === token ? current.byApp : [])
      for (const answer of live) byApp.set(answer.appId, answer.next(byApp.get(answer.appId)))
      return { token, byApp }
    })
  }, [guard])

  // Apps waiting for one of the requests that may run at once, and how many run.
  const queued = useRef<string[]>([])
  const sending = useRef(0)

  const send = (appId: string, flight: Flight) => {
    flight.sent = true
    sending.current += 1
    const sentWith = currentToken.current
    // An answer for a session that has since changed, or for a view that has gone, is dropped.
    const settle = (next: (old: AppLoad | undefined) => AppLoad) => {
      if (!guard.alive() || currentToken.current !== sentWith) return
      arrived.current.push({ token: sentWith, appId, next })
      // Otherwise a take-in is already on its way.
      if (arrived.current.length > 1) return
      if (firstTakenFor.current === sentWith) return nextFrame(takeIn)
      firstTakenFor.current = sentWith
      takeIn()
    }
    void getWorkspaceOps(sentWith, appId)
      .then(
        (record) => settle(() => ({ record, failure: null })),
        (reason: unknown) => settle((old) => ({ record: old?.record ?? null, failure: failureText(reason, "Failed to load workspace controls.") })),
      )
      .finally(() => {
        sending.current -= 1
        flights.current.delete(appId)
        if (!guard.alive()) return
        if (flight.again) loadApp(appId)
        sendQueued()
      })
  }

  const sendQueued = () => {
    while (sending.current < AT_ONCE && queued.current.length > 0) {
      const appId = queued.current.shift()!
      const flight = flights.current.get(appId)
      if (flight) send(appId, flight)
    }
  }

  const loadApp = (appId: string) => {
    const running = flights.current.get(appId)
    if (running) {
      // One still waiting its turn will bring a fresh answer anyway.
      if (running.sent) running.again = true
      return
    }
    flights.current.set(appId, { again: false, sent: false })
    queued.current.push(appId)
    sendQueued()
  }

  const all = list.data ?? noApps
  const byApp = loads.token === token ? loads.byApp : null
  // One entry per record, the same object until the app's record is loaded again, so that the
  // sections build an app's rows once per record.
  const entries = useRef(new WeakMap<WorkspaceOps, AppWorkspace>())
  const derived = useMemo(() => {
    const apps: AppWorkspace[] = []
    const failed: AppRecord[] = []
    let waiting = 0
    for (const entry of all) {
      const load = byApp?.get(entry.id)
      if (!load) waiting += 1
      if (load?.failure) failed.push(entry)
      // The record's own app member carries the newest name and access; the list's id stays.
      const record = load?.record
      if (!record) continue
      let paired = entries.current.get(record)
      if (!paired) {
        paired = { app: { ...entry, ...asRecord(record.app), id: entry.id }, workspace: record }
        entries.current.set(record, paired)
      }
      apps.push(paired)
    }
    return { apps, failed, waiting }
  }, [all, byApp])

  const retryFailed = () => {
    for (const app of derived.failed) loadApp(app.id)
  }
  const listed = list.data !== null
  return {
    ready: listed && (all.length === 0 || derived.waiting < all.length),
    listFailure: list.failure,
    retryList: () => {
      // The list's request goes out first, as when the section is shown.
      void list.reload()
      startRound()
    },
    all,
    ...derived,
    retryFailed,
  }
}

// The next frame; a page that is not drawn (a hidden window, a test without layout) still goes on.
function nextFrame(run: () => void): void {
  let ran = false
  const once = () => {
    if (ran) return
    ran = true
    run()
  }
  if (typeof requestAnimationFrame === "function") requestAnimationFrame(once)
  setTimeout(once, 100)
}
