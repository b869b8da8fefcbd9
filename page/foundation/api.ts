// The one request function for the service's dashboard API.
import { captureSession, ensureDeviceId, loadVault } from "./vault"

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
  if (typeof data === "object" && data !== null && !Array.isArray(data)) {
    const message = (data as { message?: unknown }).message
    if (typeof message === "string" && message !== "") return message
  }
  return `Request failed with status ${status}.`
}

export async function apiRequest<T = any>(path: string, options: RequestOptions = {}): Promise<T> {
  const method = options.method ?? "GET"
  const token = options.token !== undefined ? options.token : (await loadVault()).token
  const deviceId = await ensureDeviceId()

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
  await captureSession(data)
  return data as T
}

// The invoice export is a file, not JSON, so it bypasses apiRequest and captures nothing.
export async function downloadInvoicesCsv(appId: string | number, token: string): Promise<void> {
  const headers: Record<string, string> = {}
  if (token) headers.Authorization = `Bearer ${token}`
  const response = await fetch(`${apiBase}/apps/${encodeURIComponent(String(appId))}/invoices/export.csv`, {
    headers,
    credentials: "omit",
  })
  if (response.status < 200 || response.status > 299) {
    throw new Error(`Failed to export invoices (${response.status}).`)
  }
  const blob = await response.blob()
  const href = URL.createObjectURL(blob)
  const link = document.createElement("a")
  link.href = href
  link.download = `${appId}-invoices.csv`
  link.style.display = "none"
  document.body.appendChild(link)
  try {
    link.click()
  } finally {
    link.remove()
    URL.revokeObjectURL(href)
  }
}
