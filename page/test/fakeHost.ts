// The one stand-in for the desktop host's bridge in the page tests. It keeps one vault record and
// answers the vault commands like the host does; other commands answer from `answers`. A command can
// be told to fail (with a plain text, as the host does) and every answer can be made late. Events are
// pushed to the page with `emit`. Like the host, it rejects a command it does not know and a call
// that lacks a required argument, so a name the page gets wrong fails its test.
import { vi, type Mock } from "vitest"
import { hostCommandArgs } from "../foundation/host"

export type HostAnswer = (args: Record<string, unknown>) => unknown

export interface FakeHost {
  record: Record<string, unknown>
  calls: { command: string; args: Record<string, unknown> }[]
  fail: Partial<Record<string, string>>
  answers: Record<string, HostAnswer>
  delayMs: number
  // The bridge's entry point as the page sees it.
  invoke: Mock<(command: string, args?: Record<string, unknown>) => Promise<unknown>>
  listeners: Map<string, Set<(payload: unknown) => void>>
  emit(event: string, payload: unknown): void
  install(): FakeHost
  remove(): void
}

type HostWindow = { __CORVANE_HOST__?: unknown }

function emptyVault(deviceId: unknown = "") {
  return { token: "", device_id: deviceId, entitlement_jwt: "", public_key_pem: "", account_snapshot: null }
}

export function fakeHost(initial: Record<string, unknown> = {}, answers: Record<string, HostAnswer> = {}): FakeHost {
  const vaultCommands: Record<string, HostAnswer> = {
    load_session_vault: () => ({ ...host.record }),
    save_session_vault: (args) => {
      host.record = { ...(args.payload as Record<string, unknown>) }
      return { ...host.record }
    },
    clear_session_vault: (args) => {
      host.record = emptyVault(args.preserveDeviceId ? host.record.device_id : "")
      return { ...host.record }
    },
  }
  const host: FakeHost = {
    record: { ...emptyVault(), ...initial },
    calls: [],
    fail: {},
    answers,
    delayMs: 0,
    listeners: new Map(),
    emit(event, payload) {
      host.listeners.get(event)?.forEach((handler) => handler(payload))
    },
    invoke: vi.fn(async (command: string, args: Record<string, unknown> = {}) => {
      host.calls.push({ command, args })
      if (host.delayMs) await new Promise((ok) => setTimeout(ok, host.delayMs))
      const required: readonly string[] | undefined = (hostCommandArgs as Record<string, readonly string[]>)[command]
      if (!required) throw `Command ${command} not found`
      const missing = required.find((key) => !(key in args))
      if (missing)
        throw `invalid args \`${missing}\` for command \`${command}\`: command ${command} missing required key ${missing}`
      const failure = host.fail[command]
      if (failure) throw failure
      const answer = host.answers[command] ?? vaultCommands[command]
      if (!answer) throw `Command ${command} not found`
      return answer(args)
    }),
    install() {
      ;(window as HostWindow).__CORVANE_HOST__ = {
        invoke: host.invoke,
        listen: (event: string, handler: (payload: unknown) => void) => {
          const set = host.listeners.get(event) ?? new Set()
          set.add(handler)
          host.listeners.set(event, set)
          return () => set.delete(handler)
        },
      }
      return host
    },
    remove() {
      delete (window as HostWindow).__CORVANE_HOST__
    },
  }
  return host
}
