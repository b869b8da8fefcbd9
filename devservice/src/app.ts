// The HTTP face of the stand-in service. Routes are thin: read the request, call one DevState
// method, send what it returns. createApp builds the server without listening.
import { createServer as createHttpServer, type IncomingMessage, type Server, type ServerResponse } from "node:http"
import { createServer as createHttpsServer } from "node:https"
import {
  answerPreflight, applyCors, badRequest, bearerToken, forbidden, HttpError, isLoopback, isLoopbackHost, MAX_BODY_BYTES,
  readJsonBody, sendJson,
} from "./http.ts"
import type { Caller, DevState } from "./state.ts"

export const API_BASE = "/api/dashboard/v1"
export const DEV_BASE = "/__dev"

type Json = Record<string, unknown>

// Serves "/api/desktop/…" (release feed and packages); returns false when it has nothing for the path.
export type DesktopFeedHandler = (req: IncomingMessage, res: ServerResponse, path: string) => boolean | Promise<boolean>

// Switches that make the service slow or failing, so the page's waiting and error paths can be seen.
export interface Faults {
  slowMs: number
  // API path prefix that answers 503 ("/" for every call); empty for none.
  fail: string
}

export interface AppOptions {
  log?: (line: string) => void
  faults?: Faults
  desktopFeed?: DesktopFeedHandler
  tls?: { cert: string | Buffer; key: string | Buffer }
  // Called after every POST, so main can save the state.
  onChange?: () => void
  maxBodyBytes?: number
}

interface Context {
  state: DevState
  params: Record<string, string>
  body: Json
  query: URLSearchParams
  token: string
  device: string
  caller: Caller
  faults: Faults
}

interface Route {
  method: "GET" | "POST"
  path: string
  status?: number
  run: (ctx: Context) => Json | Promise<Json>
}

const emailSide = { "verify-old": "current", "verify-new": "new" } as const

const apiRoutes: Route[] = [
  { method: "POST", path: "/auth/register", status: 201, run: (c) => c.state.register(c.body) },
  { method: "POST", path: "/auth/verify-code", run: (c) => c.state.verifyCode(c.body, c.device) },
  { method: "POST", path: "/auth/verify-code/resend", run: (c) => c.state.resendVerification(c.body) },
  { method: "POST", path: "/auth/login", run: (c) => c.state.login(c.body, c.device) },
  { method: "POST", path: "/auth/forgot", run: (c) => c.state.forgot(c.body) },
  { method: "POST", path: "/auth/logout", run: (c) => c.state.logout(c.token) },
  { method: "GET", path: "/me", run: (c) => c.state.me(c.token) },
  { method: "GET", path: "/account", run: (c) => c.state.account(c.token) },
  { method: "GET", path: "/overview", run: (c) => c.state.overview(c.token) },
  { method: "POST", path: "/account/email-change/request", run: (c) => c.state.requestEmailChange(c.token, c.body) },
  { method: "POST", path: "/account/email-change/resend", run: (c) => c.state.resendEmailChange(c.token, c.body) },
  ...(["verify-old", "verify-new"] as const).map((step): Route => ({
    method: "POST",
    path: `/account/email-change/${step}`,
    run: (c) => c.state.verifyEmailChange(c.token, emailSide[step], c.body),
  })),
  { method: "POST", path: "/account/email-change/cancel", run: (c) => c.state.cancelEmailChange(c.token) },
  { method: "GET", path: "/apps", run: (c) => c.state.listApps(c.token) },
  { method: "POST", path: "/apps", status: 201, run: (c) => c.state.createApp(c.caller, c.body) },
  { method: "GET", path: "/apps/:id", run: (c) => c.state.appDetail(c.token, c.params.id) },
  { method: "GET", path: "/apps/:id/keys", run: (c) => c.state.listKeys(c.token, c.params.id) },
  { method: "POST", path: "/apps/:id/keys/generate", run: (c) => c.state.generateKeys(c.caller, c.params.id, c.body) },
  {
    method: "POST",
    path: "/apps/:id/keys/:keyId/:action",
    run: (c) => c.state.keyAction(c.caller, c.params.id, c.params.keyId, c.params.action),
  },
  { method: "GET", path: "/apps/:id/integrations", run: (c) => c.state.integrations(c.token, c.params.id) },
  { method: "GET", path: "/apps/:id/workspace-ops", run: (c) => c.state.workspaceOps(c.token, c.params.id) },
]

// Development-only helpers, answered on loopback connections only.
const devRoutes: Route[] = [
  { method: "GET", path: "/mailbox", run: (c) => ({ messages: c.state.mailbox(c.query.get("email")) }) },
  { method: "POST", path: "/share", run: (c) => c.state.share(c.body, c.caller.ip) },
  { method: "GET", path: "/faults", run: (c) => ({ slow_ms: c.faults.slowMs, fail: c.faults.fail }) },
  {
    method: "POST",
    path: "/faults",
    run: (c) => {
      const slow = c.body.slow_ms ?? c.faults.slowMs
      const fail = c.body.fail ?? c.faults.fail
      if (typeof slow !== "number" || !Number.isInteger(slow) || slow < 0 || slow > 120_000) {
        throw badRequest("slow_ms must be a whole number of milliseconds from 0 to 120000.")
      }
      if (typeof fail !== "string") throw badRequest('fail must be an API path prefix ("/" for every call) or empty.')
      c.faults.slowMs = slow
      c.faults.fail = fail
      return { message: "Fault switches updated.", slow_ms: slow, fail }
    },
  },
]

// Splits a path into decoded segments; "%2F" inside an identifier stays part of that segment.
function segments(path: string): string[] {
  try {
    return path.split("/").filter(Boolean).map((s) => decodeURIComponent(s))
  } catch {
    throw badRequest("Malformed percent-encoding in the path.")
  }
}

function match(routes: Route[], method: string, parts: string[]): { route?: Route; params: Record<string, string>; allowed: string[] } {
  const allowed: string[] = []
  for (const route of routes) {
    const pattern = route.path.split("/").filter(Boolean)
    if (pattern.length !== parts.length) continue
    const params: Record<string, string> = {}
    const fits = pattern.every((p, i) => (p.startsWith(":") ? ((params[p.slice(1)] = parts[i]), true) : p === parts[i]))
    if (!fits) continue
    if (route.method === method) return { route, params, allowed }
    allowed.push(route.method)
  }
  return { params: {}, allowed }
}

const sleep = (ms: number) => new Promise((ok) => setTimeout(ok, ms))

export function createHandler(state: DevState, options: AppOptions = {}) {
  const faults = options.faults ?? { slowMs: 0, fail: "" }
  const log = options.log ?? (() => {})
  const maxBody = options.maxBodyBytes ?? MAX_BODY_BYTES

  async function dispatch(req: IncomingMessage, res: ServerResponse, routes: Route[], subPath: string, query: URLSearchParams) {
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
      const result = await route.run({ state, params, body, query, token, device, caller: { token, ip }, faults })
      sendJson(res, route.status ?? 200, result)
    } finally {
      // Failed attempts (wrong codes) change state too.
      if (method === "POST") options.onChange?.()
    }
  }

  async function handle(req: IncomingMessage, res: ServerResponse): Promise<void> {
    if (!isLoopbackHost(req.headers.host)) throw forbidden("Address this service as 127.0.0.1 or localhost.")
    const originAllowed = applyCors(req, res)
    if (req.method === "OPTIONS") return answerPreflight(req, res, originAllowed)
    const url = new URL(req.url ?? "/", "http://localhost")
    const path = url.pathname
    if (path === "/health") return sendJson(res, 200, { status: "ok" })
    if (path.startsWith("/api/desktop/")) {
      if (options.desktopFeed && (await options.desktopFeed(req, res, path))) return
      throw new HttpError(404, "No desktop release is published here.")
    }
    if (path === DEV_BASE || path.startsWith(`${DEV_BASE}/`)) {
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
    throw new HttpError(404, "No such endpoint.")
  }

  return (req: IncomingMessage, res: ServerResponse): void => {
    const started = Date.now()
    handle(req, res)
      .catch((error: unknown) => {
        if (res.headersSent) return res.destroy()
        if (error instanceof HttpError) return sendJson(res, error.status, { message: error.message })
        log(`[error] ${req.method} ${req.url}: ${error instanceof Error ? error.stack : String(error)}`)
        sendJson(res, 500, { message: "The development service failed on this request." })
      })
      .finally(() => log(`${req.method} ${req.url?.split("?")[0]} ${res.statusCode} ${Date.now() - started}ms`))
  }
}

export function createApp(state: DevState, options: AppOptions = {}): Server {
  const handler = createHandler(state, options)
  const server = options.tls
    ? createHttpsServer({ cert: options.tls.cert, key: options.tls.key }, handler)
    : createHttpServer(handler)
  return server as Server
}
