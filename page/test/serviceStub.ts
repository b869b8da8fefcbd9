// A real HTTP server on a random loopback port standing in for the service. The page's fetch is
// pointed at it by rewriting the configured origin, so requests really cross the wire.
import { createServer, type IncomingHttpHeaders, type Server } from "node:http"
import type { AddressInfo } from "node:net"
import { vi } from "vitest"

export interface Recorded {
  method: string
  path: string
  headers: IncomingHttpHeaders
  body: string
}

export interface Reply {
  status?: number
  body?: unknown // objects are sent as JSON, strings as they are
  delayMs?: number
}

export type Route = (request: Recorded) => Reply | undefined

export interface ServiceStub {
  origin: string
  requests: Recorded[]
  route(handler: Route): void
  close(): Promise<void>
}

export async function startServiceStub(): Promise<ServiceStub> {
  const requests: Recorded[] = []
  let handler: Route = () => ({ status: 200, body: {} })
  const server: Server = createServer((req, res) => {
    let body = ""
    req.on("data", (chunk) => (body += chunk))
    req.on("end", () => {
      const recorded = { method: req.method ?? "", path: req.url ?? "", headers: req.headers, body }
      requests.push(recorded)
      const reply = handler(recorded) ?? { status: 404, body: { message: "Not found." } }
      const text = typeof reply.body === "string" ? reply.body : reply.body === undefined ? "" : JSON.stringify(reply.body)
      setTimeout(() => {
        res.writeHead(reply.status ?? 200, { "Content-Type": "application/json" })
        res.end(text)
      }, reply.delayMs ?? 0)
    })
  })
  await new Promise<void>((ok) => server.listen(0, "127.0.0.1", ok))
  const origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`
  const realFetch = globalThis.fetch
  vi.stubGlobal("fetch", (input: string, init?: RequestInit) =>
    realFetch(String(input).replace(__CORVANE_SERVICE_ORIGIN__, origin), init),
  )
  return {
    origin,
    requests,
    route(next) {
      handler = next
    },
    close: () =>
      new Promise<void>((ok) => {
        vi.unstubAllGlobals()
        server.closeAllConnections()
        server.close(() => ok())
      }),
  }
}

// A stand-in for the desktop host's bridge: keeps one record, answers like the host does, and can
// be told to fail or to answer late.
export interface FakeHost {
  record: Record<string, unknown>
  calls: { command: string; args: Record<string, unknown> }[]
  fail: Partial<Record<string, string>>
  delayMs: number
  install(): void
  remove(): void
}

export function fakeHost(initial: Record<string, unknown> = {}): FakeHost {
  const host: FakeHost = {
    record: { token: "", device_id: "", entitlement_jwt: "", public_key_pem: "", account_snapshot: null, ...initial },
    calls: [],
    fail: {},
    delayMs: 0,
    install() {
      ;(window as any).__CORVANE_HOST__ = {
        invoke: async (command: string, args: Record<string, unknown> = {}) => {
          host.calls.push({ command, args })
          if (host.delayMs) await new Promise((ok) => setTimeout(ok, host.delayMs))
          const failure = host.fail[command]
          if (failure) throw failure
          switch (command) {
            case "load_session_vault":
              return { ...host.record }
            case "save_session_vault":
              host.record = { ...(args.payload as Record<string, unknown>) }
              return { ...host.record }
            case "clear_session_vault":
              host.record = {
                token: "",
                device_id: args.preserveDeviceId ? host.record.device_id : "",
                entitlement_jwt: "",
                public_key_pem: "",
                account_snapshot: null,
              }
              return { ...host.record }
            default:
              throw `Command ${command} not found`
          }
        },
        listen: () => () => {},
      }
    },
    remove() {
      delete (window as any).__CORVANE_HOST__
    },
  }
  return host
}
