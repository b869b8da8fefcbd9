import { h, type ComponentType, type FunctionComponent } from "preact"
import { useEffect, useState } from "preact/hooks"

// A view whose code is fetched the first time it is shown, or earlier when the page is idle
// (`fetchLaterViewsWhenIdle`), so that start-up parses and runs only what the first screen needs
// (every later view comes in one file: page/vite.config.ts). Until the code is in, the view draws
// nothing (the page store answers within a frame or two); a failed fetch is thrown to the section's
// error boundary, and the next time the view is shown the fetch is tried again.
//
//   const BotsView = lazyView(() => import("./commerce/bots/BotsView").then((m) => m.BotsView))
export function lazyView<P extends object>(load: () => Promise<ComponentType<P>>): FunctionComponent<P> {
  let view: ComponentType<P> | null = null
  let failure: { error: unknown } | null = null
  let loading: Promise<void> | null = null
  let shown = 0
  const start = () =>
    (loading ??= load().then(
      (loaded) => {
        view = loaded
      },
      (error: unknown) => {
        failure = { error }
        loading = null
      },
    ))
  // A fetch ahead of time that fails while the view is not shown is forgotten: showing it tries again.
  laterViews.push(() => start().then(() => {
    if (shown === 0) failure = null
  }))
  function LazyView(props: P) {
    const [, settled] = useState(0)
    // The fetch starts while the view is drawn for the first time, not a frame later.
    const drawnWithout = !view && !failure
    if (drawnWithout) void start()
    useEffect(() => {
      let live = true
      shown += 1
      // Drawn before the code was in: draw again once it is, which may already be the case by now
      // (effects run after the paint; code already fetched comes in at the next microtask).
      if (drawnWithout) {
        if (view || failure) settled((n) => n + 1)
        else void start().then(() => live && settled((n) => n + 1))
      }
      return () => {
        live = false
        shown -= 1
      }
    }, [])
    if (failure) {
      const { error } = failure
      failure = null
      throw error
    }
    return view ? h(view, props) : null
  }
  return LazyView
}

const laterViews: (() => Promise<void>)[] = []

// How long after the first screen is drawn the later views' code is fetched; the wait leaves
// start-up and the first requests alone.
const FETCH_LATER_VIEWS_AFTER_MS = 1500

// Fetches every later view's code once the page has had a moment to settle and has nothing else to
// do, so that the first visit of a section waits for its records only. Answers a function that
// calls it off.
export function fetchLaterViewsWhenIdle(): () => void {
  let idle: number | null = null
  const timer = window.setTimeout(() => {
    const fetchAll = () => void Promise.all(laterViews.map((fetchView) => fetchView()))
    if (typeof window.requestIdleCallback === "function") idle = window.requestIdleCallback(fetchAll, { timeout: 2000 })
    else fetchAll()
  }, FETCH_LATER_VIEWS_AFTER_MS)
  return () => {
    window.clearTimeout(timer)
    if (idle !== null) window.cancelIdleCallback(idle)
  }
}
