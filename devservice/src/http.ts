// Small HTTP helpers: errors with a status, bounded JSON bodies, CORS for the page's origins.
import type { IncomingMessage, ServerResponse } from "node:http"

export class HttpError extends Error {
  constructor(
    readonly status: number,
    message: string,
    readonly headers: Record<string, string> = {},
  ) {
    super(message)
  }
}

export const badRequest = (message: string) => new HttpError(400, message)
export const unauthorized = (message = "Sign in to continue.") => new HttpError(401, message)
export const forbidden = (message: string) => new HttpError(403, message)
export const notFound = (message: string) => new HttpError(404, message)
export const conflict = (message: string) => new HttpError(409, message)
export const tooManyRequests = (message: string, waitMs: number) =>
  new HttpError(429, message, { "Retry-After": String(Math.ceil(waitMs / 1000)) })

export const MAX_BODY_BYTES = 1024 * 1024
// How deep a body, and so any object the service stores (a manifest, a flag's config), may nest.
export const MAX_STORED_DEPTH = 64

// The nesting depth of a JSON value, counted without recursion so that any depth can be measured;
// stops counting once past `limit`.
export function depthOf(value: unknown, limit = Infinity): number {
  let deepest = 0
  const pending: [unknown, number][] = [[value, 0]]
  while (pending.length) {
    const [item, depth] = pending.pop()!
    if (!item || typeof item !== "object") continue
    deepest = Math.max(deepest, depth + 1)
    if (deepest > limit) return deepest
    for (const inner of Object.values(item)) pending.push([inner, depth + 1])
  }
  return deepest
}

// A body must say it is JSON: a page on another site can send text/plain without asking first.
function requireJsonType(req: IncomingMessage): void {
  const type = req.headers["content-type"]
  const carriesBody = Number(req.headers["content-length"] ?? 0) > 0 || req.headers["transfer-encoding"] !== undefined
  if (type === undefined ? carriesBody : !/^application\/json\s*(;|$)/i.test(type)) {
    throw new HttpError(415, "Send the request body as JSON (Content-Type: application/json).")
  }
}

// The request's body as text, refused past `limit` bytes.
export async function readBodyText(req: IncomingMessage, limit = MAX_BODY_BYTES): Promise<string> {
  const declared = Number(req.headers["content-length"] ?? 0)
  if (declared > limit) throw new HttpError(413, "Request body is too large.")
  const chunks: Buffer[] = []
  let size = 0
  for await (const chunk of req) {
    size += (chunk as Buffer).length
    if (size > limit) throw new HttpError(413, "Request body is too large.")
    chunks.push(chunk as Buffer)
  }
  return Buffer.concat(chunks).toString("utf8")
}

export async function readJsonBody(req: IncomingMessage, limit = MAX_BODY_BYTES): Promise<Record<string, unknown>> {
  requireJsonType(req)
  const text = (await readBodyText(req, limit)).trim()
  if (!text) return {}
  let value: unknown
  try {
    value = JSON.parse(text)
  } catch {
    throw badRequest("Request body must be valid JSON.")
  }
  if (!value || typeof value !== "object" || Array.isArray(value)) throw badRequest("Request body must be a JSON object.")
  if (depthOf(value, MAX_STORED_DEPTH) > MAX_STORED_DEPTH) throw badRequest(`Request body is nested too deeply (at most ${MAX_STORED_DEPTH} levels).`)
  return value as Record<string, unknown>
}

export function sendJson(res: ServerResponse, status: number, body: unknown): void {
  const text = JSON.stringify(body)
  res.writeHead(status, {
    "Content-Type": "application/json; charset=utf-8",
    "Content-Length": Buffer.byteLength(text),
    "Cache-Control": "no-store",
  })
  res.end(text)
}

// A route's answer that is a file to save (the invoice export) rather than JSON.
export class RawAnswer {
  constructor(
    readonly contentType: string,
    readonly body: string,
    readonly fileName: string,
  ) {}
}

export function sendRaw(res: ServerResponse, status: number, answer: RawAnswer): void {
  res.writeHead(status, {
    "Content-Type": answer.contentType,
    "Content-Length": Buffer.byteLength(answer.body),
    "Content-Disposition": `attachment; filename="${answer.fileName.replace(/["\\\r\n]/g, "_")}"`,
    "Cache-Control": "no-store",
  })
  res.end(answer.body)
}

// The packaged page (corvane://localhost), the Vite dev server and any loopback preview.
export function isAllowedOrigin(origin: string): boolean {
  if (origin === "corvane://localhost") return true
  return /^http:\/\/(127\.0\.0\.1|localhost|\[::1\])(:\d{1,5})?$/.test(origin)
}

export const ALLOWED_HEADERS = "Authorization, Content-Type, Accept, X-Corvane-Device"

// Adds the CORS answer for an allowed origin. A request that names another origin is refused
// whatever its method: a browser sends some requests (a form, a text/plain POST) without asking first.
export function applyCors(req: IncomingMessage, res: ServerResponse): void {
  const origin = req.headers.origin
  if (origin === undefined) return
  res.setHeader("Vary", "Origin")
  if (!isAllowedOrigin(origin)) throw forbidden("Origin not allowed.")
  res.setHeader("Access-Control-Allow-Origin", origin)
  res.setHeader("Access-Control-Expose-Headers", "Content-Disposition")
}

// The development endpoints (mailbox codes, sharing, faults) are for tools on this computer and the
// service's own pages: they carry no CORS answer, and a request from any other origin, a loopback
// one included, is refused.
export function refuseOtherOrigins(req: IncomingMessage): void {
  const origin = req.headers.origin
  if (origin === undefined) return
  const own = `${(req.socket as { encrypted?: boolean }).encrypted ? "https" : "http"}://${req.headers.host ?? ""}`
  if (origin.toLowerCase() !== own.toLowerCase()) throw forbidden("Origin not allowed.")
}

export function answerPreflight(req: IncomingMessage, res: ServerResponse): void {
  res.setHeader("Access-Control-Allow-Methods", "GET, POST, OPTIONS")
  res.setHeader("Access-Control-Allow-Headers", ALLOWED_HEADERS)
  res.setHeader("Access-Control-Max-Age", "600")
  // Chromium asks before a page reaches a loopback address; this service lives there on purpose.
  if (req.headers["access-control-request-private-network"] === "true") {
    res.setHeader("Access-Control-Allow-Private-Network", "true")
  }
  res.writeHead(204)
  res.end()
}

export function isLoopback(req: IncomingMessage): boolean {
  const address = req.socket.remoteAddress ?? ""
  return address === "127.0.0.1" || address === "::1" || address === "::ffff:127.0.0.1"
}

// A page on another site can rebind its own name to 127.0.0.1; refusing foreign Host names keeps
// such a page from reading this service (the mailbox, tokens) as if it were same-origin.
export function isLoopbackHost(host: string | undefined): boolean {
  return /^(127\.0\.0\.1|localhost|\[::1\])(:\d{1,5})?$/i.test(host ?? "")
}

export function bearerToken(req: IncomingMessage): string {
  const header = req.headers.authorization ?? ""
  const match = /^Bearer\s+(\S+)$/i.exec(header)
  return match ? match[1] : ""
}
