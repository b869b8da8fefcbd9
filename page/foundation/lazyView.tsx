import { h, type ComponentType, type FunctionComponent } from "preact"
import { useEffect, useState } from "preact/hooks"

// A view whose code is fetched the first time it is shown, so that start-up parses and runs only
// what the first screen needs (every later view comes in one file: page/vite.config.ts). Until the code is in, the view draws nothing (the page store answers
// within a frame or two); a failed fetch is thrown to the section's error boundary, and the next
// time the view is shown the fetch is tried again.
//
//   const BotsView = lazyView(() => import("./commerce/bots/BotsView").then((m) => m.BotsView))
export function lazyView<P extends object>(load: () => Promise<ComponentType<P>>): FunctionComponent<P> {
  let view: ComponentType<P> | null = null
  let failure: { error: unknown } | null = null
  let loading: Promise<void> | null = null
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
  function LazyView(props: P) {
    const [, settled] = useState(0)
    useEffect(() => {
      let live = true
      if (!view && !failure) void start().then(() => live && settled((n) => n + 1))
      return () => {
        live = false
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
