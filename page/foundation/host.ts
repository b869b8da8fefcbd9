// The one place that talks to the desktop host. The host publishes its bridge on the window
// before any page script runs; in an ordinary browser (the preview) there is none.

export type HostInvoke = (command: string, args?: Record<string, unknown>) => Promise<unknown>
export type HostListen = (event: string, handler: (payload: unknown) => void) => (() => void) | Promise<() => void>

interface HostBridge {
  invoke?: HostInvoke
  listen?: HostListen
}

export type HostCommand =
  | "load_session_vault"
  | "save_session_vault"
  | "clear_session_vault"
  | "minimize_window"
  | "toggle_maximize_window"
  | "toggle_maximize_window_state_probe"
  | "close_window"
  | "protect_secret"
  | "unprotect_secret"
  | "load_desktop_updater_settings"
  | "save_desktop_updater_settings"
  | "reset_desktop_updater_settings"
  | "check_desktop_update"
  | "install_desktop_update"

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
export function invokeHost<T = unknown>(command: HostCommand, args: Record<string, unknown> = {}): Promise<T> {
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
