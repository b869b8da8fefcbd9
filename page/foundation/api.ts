// The one request function for the service's dashboard API.
import { asRecord, nonEmptyText } from "./records"
import { captureSession, ensureDeviceId, loadVault, sessionMark } from "./vault"

export const serviceOrigin: string = __CORVANE_SERVICE_ORIGIN__
export const apiBase = serviceOrigin + "/api/dashboard/v1"

export interface RequestOptions {
  method?: "GET" | "POST"
  // Present (even empty) means "use exactly this token"; absent means the vault's.
  token?: string
  body?: unknown
  signal?: AbortSignal
}

export class ApiError extends Error {
  readonly status: number
  readonly data: unknown

  constructor(message: string, status: number, data: unknown) {
    super(message)
    this.name = "ApiError"
    this.status = status
    this.data = data
  }
}

function parseBody(text: string): unknown {
  if (!text) return null
  try {
    return JSON.parse(text)
  } catch {
    return null
  }
}

function failureMessage(status: number, data: unknown): string {
  return nonEmptyText(asRecord(data).message) ?? `Request failed with status ${status}.`
}

// An identifier placed in a request path stays one path segment, whatever characters it holds
// ("a/b" must not add a level).
export function pathSegment(id: string | number): string {
  return encodeURIComponent(String(id))
}

// The path of an app's own resource: "/apps/{id}" and the further segments as given.
export function appPath(appId: string | number, ...rest: string[]): string {
  return ["/apps", pathSegment(appId), ...rest].join("/")
}

// Answers are `unknown` until an area's api.ts has read them into a typed record.
export async function apiRequest<T = unknown>(path: string, options: RequestOptions = {}): Promise<T> {
  const method = options.method ?? "GET"
  const token = options.token !== undefined ? options.token : (await loadVault()).token
  const deviceId = await ensureDeviceId()
  const sentUnder = await sessionMark()

  const headers: Record<string, string> = { Accept: "application/json" }
  let body: string | undefined
  if (options.body !== undefined) {
    headers["Content-Type"] = "application/json"
    body = JSON.stringify(options.body)
  }
  if (token) headers.Authorization = `Bearer ${token}`
  if (deviceId) headers["X-Corvane-Device"] = deviceId

  const response = await fetch(apiBase + path, { method, headers, body, signal: options.signal, credentials: "omit" })
  const data = parseBody(await response.text())
  if (response.status < 200 || response.status > 299) {
    throw new ApiError(failureMessage(response.status, data), response.status, data)
  }
  await captureSession(data, sentUnder)
  return data as T
}
