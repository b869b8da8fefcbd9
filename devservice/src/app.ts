// The HTTP face of the stand-in service. Routes come from the areas (areas/index.ts) and are thin:
// the caller is resolved here, once, then the route reads the request and answers. createApp builds
// the server without listening.
import { createServer as createHttpServer, type IncomingMessage, type Server, type ServerResponse } from "node:http"
import { createServer as createHttpsServer } from "node:https"
import { openApp, signIn } from "./access.ts"
import type { Call, Faults, Route } from "./area.ts"
import { areas } from "./areas/index.ts"
import { customerPages } from "./customer/pages.ts"
import {
  answerPreflight, applyCors, bearerToken, forbidden, HttpError, isLoopback, isLoopbackHost, MAX_BODY_BYTES,
  RawAnswer, readJsonBody, refuseOtherOrigins, sendJson, sendRaw,
} from "./http.ts"
import { match, segments } from "./routing.ts"
import type { Store } from "./store.ts"
import type { Json } from "./values.ts"

export type { Faults } from "./area.ts"

export const API_BASE = "/api/dashboard/v1"
export const DEV_BASE = "/__dev"

export const apiRoutes: readonly Route[] = areas.flatMap((area) => area.routes ?? [])
export const devRoutes: readonly Route[] = areas.flatMap((area) => area.devRoutes ?? [])

// Serves "/api/desktop/…" (release feed and packages); returns false when it has nothing for the path.
export type DesktopFeedHandler = (req: IncomingMessage, res: ServerResponse, path: string) => boolean | Promise<boolean>

export interface AppOptions {
  log?: (line: string) => void
  faults?: Faults
  desktopFeed?: DesktopFeedHandler
  tls?: { cert: string | Buffer; key: string | Buffer }
  // Called after every POST, so main can save the state.
  onChange?: () => void
  maxBodyBytes?: number
}

function run(route: Route, call: Call): Json | RawAnswer | Promise<Json | RawAnswer> {
  switch (route.caller) {
    case "anyone":
      return route.run(call)
    case "user":
      return route.run(signIn(call))
    case "app":
      return route.run(openApp(signIn(call), call.params.id))
  }
}

const sleep = (ms: number) => new Promise((ok) => setTimeout(ok, ms))

export function createHandler(store: Store, options: AppOptions = {}) {
  const faults = options.faults ?? { slowMs: 0, fail: "" }
  const log = options.log ?? (() => {})
  const maxBody = options.maxBodyBytes ?? MAX_BODY_BYTES
  // The customer's side of the store and the portal: server-rendered pages at the addresses the
  // desktop opens (/store/{slug}, /checkout/{order}, /portal/{slug}).
  const pages = customerPages(store, { maxBodyBytes: maxBody, onChange: options.onChange })

  async function dispatch(req: IncomingMessage, res: ServerResponse, routes: readonly Route[], subPath: string, query: URLSearchParams) {
    const method = req.method ?? "GET"
    const { route, params, allowed } = match(routes, method, segments(subPath))
    if (!route) {
      if (allowed.length) {
        res.setHeader("Allow", allowed.join(", "))
        throw new HttpError(405, `Use ${allowed.join(" or ")} for this path.`)
      }
      throw new HttpError(404, "No such endpoint.")
    }
    const body = method === "POST" ? await readJsonBody(req, maxBody) : {}
    const token = bearerToken(req)
    const device = String(req.headers["x-corvane-device"] ?? "")
    const ip = req.socket.remoteAddress?.replace(/^::ffff:/, "") ?? ""
    try {
      const result = await run(route, { store, params, body, query, token, device, ip, faults })
      if (result instanceof RawAnswer) sendRaw(res, route.status ?? 200, result)
      else sendJson(res, route.status ?? 200, result)
    } finally {
      // Failed attempts (wrong codes) change state too.
      if (method === "POST") options.onChange?.()
    }
  }

  async function handle(req: IncomingMessage, res: ServerResponse): Promise<void> {
    if (!isLoopbackHost(req.headers.host)) throw forbidden("Address this service as 127.0.0.1 or localhost.")
    const url = new URL(req.url ?? "/", "http://localhost")
    const path = url.pathname
    const development = path === DEV_BASE || path.startsWith(`${DEV_BASE}/`)
    if (development) refuseOtherOrigins(req)
    else {
      applyCors(req, res)
      if (req.method === "OPTIONS") return answerPreflight(req, res)
    }
    if (path === "/health") return sendJson(res, 200, { status: "ok" })
    if (path.startsWith("/api/desktop/")) {
      if (options.desktopFeed && (await options.desktopFeed(req, res, path))) return
      throw new HttpError(404, "No desktop release is published here.")
    }
    if (development) {
      if (!isLoopback(req)) throw forbidden("Development endpoints answer on loopback only.")
      return dispatch(req, res, devRoutes, path.slice(DEV_BASE.length), url.searchParams)
    }
    if (path === API_BASE || path.startsWith(`${API_BASE}/`)) {
      const subPath = path.slice(API_BASE.length) || "/"
      if (faults.slowMs > 0) await sleep(faults.slowMs)
      if (faults.fail && subPath.startsWith(faults.fail)) {
        throw new HttpError(503, "The service is unavailable right now (simulated failure).")
      }
      return dispatch(req, res, apiRoutes, subPath, url.searchParams)
    }
    if (await pages(req, res, path)) return
    throw new HttpError(404, "No such endpoint.")
  }

  return (req: IncomingMessage, res: ServerResponse): void => {
    const started = Date.now()
    handle(req, res)
      .catch((error: unknown) => {
        if (res.headersSent) return res.destroy()
        if (error instanceof HttpError) {
          for (const [name, value] of Object.entries(error.headers)) res.setHeader(name, value)
          return sendJson(res, error.status, { message: error.message })
        }
        log(`[error] ${req.method} ${req.url}: ${error instanceof Error ? error.stack : String(error)}`)
        sendJson(res, 500, { message: "The development service failed on this request." })
      })
      .finally(() => log(`${req.method} ${req.url?.split("?")[0]} ${res.statusCode} ${Date.now() - started}ms`))
  }
}

export function createApp(store: Store, options: AppOptions = {}): Server {
  const handler = createHandler(store, options)
  const server = options.tls
    ? createHttpsServer({ cert: options.tls.cert, key: options.tls.key }, handler)
    : createHttpServer(handler)
  return server as Server
}
