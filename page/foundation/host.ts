// The one place that talks to the desktop host. The host publishes its bridge on the window
// before any page script runs; in an ordinary browser (the preview) there is none.

export type HostInvoke = (command: string, args?: Record<string, unknown>) => Promise<unknown>
export type HostListen = (event: string, handler: (payload: unknown) => void) => (() => void) | Promise<() => void>

interface HostBridge {
  invoke?: HostInvoke
  listen?: HostListen
}

// Every command the host answers and the argument names each requires. The host's command
// table holds the same list: a host unit test reads this object and compares the two.
export const hostCommandArgs = {
  load_session_vault: [],
  save_session_vault: ["payload"],
  clear_session_vault: ["preserveDeviceId"],
  minimize_window: [],
  toggle_maximize_window: [],
  toggle_maximize_window_state_probe: [],
  close_window: [],
  protect_secret: ["text"],
  unprotect_secret: ["text"],
  load_desktop_updater_settings: [],
  save_desktop_updater_settings: ["payload"],
  reset_desktop_updater_settings: [],
  check_desktop_update: [],
  install_desktop_update: [],
} as const satisfies Record<string, readonly string[]>

export type HostCommand = keyof typeof hostCommandArgs

// A call's command and its arguments object: the names the command requires must be there.
export type HostCall = {
  [C in HostCommand]: (typeof hostCommandArgs)[C] extends readonly []
    ? [command: C, args?: Record<string, unknown>]
    : [command: C, args: Record<(typeof hostCommandArgs)[C][number], unknown>]
}[HostCommand]

function bridgeObject(): HostBridge | undefined {
  if (typeof window === "undefined") return undefined
  const bridge = (window as unknown as { __CORVANE_HOST__?: HostBridge }).__CORVANE_HOST__
  return bridge && typeof bridge === "object" ? bridge : undefined
}

// Read afresh on every call: callers must never hold on to a stale bridge.
export function findHostBridge(): HostInvoke | undefined {
  const bridge = bridgeObject()
  return typeof bridge?.invoke === "function" ? bridge.invoke.bind(bridge) : undefined
}

// Whether the page runs inside the desktop host (decided afresh on every call).
export function hostPresent(): boolean {
  return findHostBridge() !== undefined
}

// Every call to the host goes through here. Rejects with the host's plain text, passed through
// unchanged so views can tell it from an error object.
export function invokeHost<T = unknown>(...[command, args = {}]: HostCall): Promise<T> {
  const invoke = findHostBridge()
  if (!invoke) return Promise.reject("host bridge unavailable")
  return invoke(command, args) as Promise<T>
}

// Subscribes to a host event; outside the host it does nothing. Returns the unsubscribe function.
export function listenHost(event: string, handler: (payload: unknown) => void): () => void {
  const bridge = bridgeObject()
  if (typeof bridge?.listen !== "function") return () => {}
  const result = bridge.listen.call(bridge, event, handler)
  if (typeof result === "function") return result
  let unlisten: (() => void) | undefined
  let cancelled = false
  void Promise.resolve(result).then(
    (fn) => {
      if (cancelled) fn?.()
      else unlisten = fn
    },
    () => {},
  )
  return () => {
    cancelled = true
    unlisten?.()
  }
}
