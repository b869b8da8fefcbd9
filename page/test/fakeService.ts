// The one stand-in for the service in the page tests: a real HTTP server on a random loopback port.
// The page's fetch is pointed at it by rewriting the configured origin, so requests really cross the
// wire. A route may hold its answer back (`held`) so a test decides the order overlapping requests end.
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

export type Route = (request: Recorded) => Reply | Promise<Reply> | undefined

// A table of routes by method and path below the API base ("GET /apps/a"); a key without a method
// matches any method. Unlisted paths answer 404.
export type RouteTable = Record<string, (request: Recorded) => Reply | Promise<Reply>>

export interface FakeService {
  origin: string
  requests: Recorded[]
  // The requests as "METHOD /path" below the API base, in arrival order.
  calls(): string[]
  route(handler: Route): void
  routes(table: RouteTable): void
  close(): Promise<void>
}

const API_PREFIX = "/api/dashboard/v1"

export function apiPath(request: Recorded): string {
  const path = request.path.split("?")[0]
  return path.startsWith(API_PREFIX) ? path.slice(API_PREFIX.length) : path
}

export function routeFrom(table: RouteTable): Route {
  return (request) => {
    const path = apiPath(request)
    const route = table[`${request.method} ${path}`] ?? table[path]
    return route ? route(request) : { status: 404, body: { message: `no route ${path}` } }
  }
}

// An answer the test releases when it chooses.
export function held(): { answer: () => Promise<Reply>; release: (reply: Reply) => void } {
  let release!: (reply: Reply) => void
  const promise = new Promise<Reply>((ok) => (release = ok))
  return { answer: () => promise, release }
}

export async function startFakeService(): Promise<FakeService> {
  const requests: Recorded[] = []
  let handler: Route = () => ({ status: 200, body: {} })
  const server: Server = createServer((req, res) => {
    let body = ""
    req.on("data", (chunk) => (body += chunk))
    req.on("end", () => {
      const recorded = { method: req.method ?? "", path: req.url ?? "", headers: req.headers, body }
      requests.push(recorded)
      void Promise.resolve(handler(recorded)).then((answer) => {
        const reply = answer ?? { status: 404, body: { message: "Not found." } }
        const text = typeof reply.body === "string" ? reply.body : reply.body === undefined ? "" : JSON.stringify(reply.body)
        setTimeout(() => {
          res.writeHead(reply.status ?? 200, { "Content-Type": "application/json" })
          res.end(text)
        }, reply.delayMs ?? 0)
      })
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
    calls: () => requests.map((request) => `${request.method} ${apiPath(request)}`),
    route(next) {
      handler = next
    },
    routes(table) {
      handler = routeFrom(table)
    },
    close: () =>
      new Promise<void>((ok) => {
        vi.unstubAllGlobals()
        server.closeAllConnections()
        server.close(() => ok())
      }),
  }
}
