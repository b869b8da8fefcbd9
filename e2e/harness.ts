// Browser end-to-end harness: the built page served from a loopback port, a fresh dev service on
// 127.0.0.1:18787 per test file, and Debian's Chromium driven by playwright-core.
//
//   const stack = await startStack()          // in before()
//   const page = await stack.newPage()        // fresh context: empty storage, new device
//   await page.goto(stack.pageUrl)
//   const code = await stack.latestCode(email)
//   await stack.stop()                        // in after()
import { spawn, spawnSync, type ChildProcess } from "node:child_process"
import {
  closeSync,
  existsSync,
  mkdirSync,
  openSync,
  readdirSync,
  readFileSync,
  renameSync,
  rmSync,
  unlinkSync,
  writeSync,
} from "node:fs"
import { createServer, type Server } from "node:http"
import type { AddressInfo } from "node:net"
import { dirname, extname, join, resolve } from "node:path"
import { fileURLToPath } from "node:url"
import { chromium, type Browser, type BrowserContext, type BrowserContextOptions, type Page } from "playwright-core"

export const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), "..")
// CORVANE_E2E_PORT / CORVANE_E2E_PAGE let an engineer run one file beside a full run on the same machine.
export const SERVICE_PORT = Number(process.env.CORVANE_E2E_PORT || 18787)
export const serviceOrigin = `http://127.0.0.1:${SERVICE_PORT}`
export const apiBase = `${serviceOrigin}/api/dashboard/v1`
export const pageDir = process.env.CORVANE_E2E_PAGE ? resolve(process.env.CORVANE_E2E_PAGE) : join(repoRoot, "build", "e2e", "page")

// Development-only endpoints of the dev service (mailbox, fault switches).
const DEV_BASE = "/__dev"

// The seeded accounts of the dev service's demo fixture.
export const DEMO_PASSWORD = "corvane-demo"
export const demo = { email: "demo@corvane.test", username: "demo", password: DEMO_PASSWORD }
export const teammate = { email: "teammate@corvane.test", username: "teammate", password: DEMO_PASSWORD }

const CHROMIUM_FLAGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
]

const MIME: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".ico": "image/x-icon",
  ".json": "application/json",
  ".woff2": "font/woff2",
}

// Builds the page once per run (e2e/run.sh does it up front; a single file run directly builds when missing).
// Several people may run the suite at once on one machine: the build goes to a private folder
// and is swapped into place, so nobody ever serves a half-written build.
export function buildPage(force = false): void {
  if (!force && !process.env.CORVANE_E2E_REBUILD && existsSync(join(pageDir, "index.html"))) return
  const staging = `${pageDir}.build-${process.pid}`
  const result = spawnSync("npm", ["run", "--silent", "build", "-w", "page"], {
    cwd: repoRoot,
    stdio: ["ignore", "ignore", "inherit"],
    env: { ...process.env, CORVANE_SERVICE_ORIGIN: serviceOrigin, CORVANE_PAGE_OUT: staging },
  })
  if (result.status !== 0) {
    rmSync(staging, { recursive: true, force: true })
    throw new Error("page build failed")
  }
  const retired = `${pageDir}.old-${process.pid}`
  if (existsSync(pageDir)) renameSync(pageDir, retired)
  renameSync(staging, pageDir)
  rmSync(retired, { recursive: true, force: true })
}

// Reads the whole build into memory, so a rebuild by a parallel run cannot change it under a test.
function readBuild(root: string): Map<string, Buffer> {
  const files = new Map<string, Buffer>()
  const walk = (dir: string, prefix: string) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, entry.name)
      if (entry.isDirectory()) walk(path, `${prefix}${entry.name}/`)
      else files.set(`/${prefix}${entry.name}`, readFileSync(path))
    }
  }
  walk(root, "")
  if (!files.has("/index.html")) throw new Error(`no page build in ${root}`)
  return files
}

// The dev service's port is fixed, so runs on one machine take turns per test file.
const lockPath = join(repoRoot, "build", "e2e", `service-port-${SERVICE_PORT}.lock`)

function processAlive(pid: number): boolean {
  try {
    process.kill(pid, 0)
    return true
  } catch {
    return false
  }
}

async function acquireServiceLock(): Promise<() => void> {
  mkdirSync(dirname(lockPath), { recursive: true })
  const deadline = Date.now() + 15 * 60_000
  for (;;) {
    try {
      const fd = openSync(lockPath, "wx")
      writeSync(fd, String(process.pid))
      closeSync(fd)
      const release = () => {
        try {
          if (readFileSync(lockPath, "utf8") === String(process.pid)) unlinkSync(lockPath)
        } catch {
          // already gone
        }
      }
      process.once("exit", release)
      return release
    } catch (error) {
      if ((error as NodeJS.ErrnoException).code !== "EEXIST") throw error
    }
    let holder = 0
    try {
      holder = Number(readFileSync(lockPath, "utf8"))
    } catch {
      continue // released between our two looks
    }
    if (!holder || !processAlive(holder)) {
      rmSync(lockPath, { force: true })
      continue
    }
    if (Date.now() > deadline) throw new Error(`port ${SERVICE_PORT} stayed taken by process ${holder}`)
    await new Promise((ok) => setTimeout(ok, 250))
  }
}

// A tiny static server: files from the build, every unknown path falls back to index.html.
export async function servePage(root = pageDir): Promise<{ url: string; close(): Promise<void> }> {
  const files = readBuild(root)
  const server: Server = createServer((req, res) => {
    let path = "/index.html"
    try {
      const wanted = decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname)
      if (files.has(wanted)) path = wanted
    } catch {
      // a malformed address gets the entry document like any unknown path
    }
    res.writeHead(200, { "Content-Type": MIME[extname(path)] ?? "application/octet-stream", "Cache-Control": "no-store" })
    res.end(files.get(path))
  })
  await new Promise<void>((ok) => server.listen(0, "127.0.0.1", ok))
  const { port } = server.address() as AddressInfo
  return {
    url: `http://127.0.0.1:${port}/`,
    close: () =>
      new Promise<void>((ok) => {
        server.closeAllConnections()
        server.close(() => ok())
      }),
  }
}

async function waitForHealth(child: ChildProcess, output: () => string): Promise<void> {
  const deadline = Date.now() + 20_000
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`dev service exited (${child.exitCode}):\n${output()}`)
    try {
      if ((await fetch(`${serviceOrigin}/health`)).ok) return
    } catch {
      // not listening yet
    }
    await new Promise((ok) => setTimeout(ok, 100))
  }
  throw new Error(`dev service did not become ready on ${serviceOrigin}:\n${output()}`)
}

export interface DevService {
  stop(): Promise<void>
}

// A fresh dev service (empty in-memory state plus its demo fixtures) on the fixed e2e port.
export async function startService(extraArgs: string[] = []): Promise<DevService> {
  try {
    await fetch(`${serviceOrigin}/health`)
    throw new Error(`port ${SERVICE_PORT} is already in use; stop the process holding it`)
  } catch (error) {
    if (error instanceof Error && error.message.startsWith("port ")) throw error
  }
  const child = spawn(process.execPath, [
    "--import",
    "tsx",
    "devservice/src/main.ts",
    "--port",
    String(SERVICE_PORT),
    "--demo-password",
    DEMO_PASSWORD,
    "--quiet",
    // The bots tests (and any test awaiting an alert) receive on 127.0.0.1.
    "--allow-local-receivers",
    ...extraArgs,
  ], {
    cwd: repoRoot,
    stdio: ["ignore", "pipe", "pipe"],
  })
  // A test file that dies before stop() must not leave the port taken for the next one.
  const killOnExit = () => child.kill("SIGKILL")
  process.once("exit", killOnExit)
  child.once("exit", () => process.off("exit", killOnExit))
  let log = ""
  child.stdout?.on("data", (chunk) => (log += chunk))
  child.stderr?.on("data", (chunk) => (log += chunk))
  await waitForHealth(child, () => log)
  return {
    stop: () =>
      new Promise<void>((ok) => {
        if (child.exitCode !== null) return ok()
        child.once("exit", () => ok())
        child.kill("SIGTERM")
      }),
  }
}

export interface Mail {
  to?: string
  subject?: string
  text?: string
  code?: string
  [member: string]: unknown
}

// The messages the dev service sent to this address, oldest first.
export async function readMailbox(email: string): Promise<Mail[]> {
  const response = await fetch(`${serviceOrigin}${DEV_BASE}/mailbox?email=${encodeURIComponent(email)}`)
  if (!response.ok) throw new Error(`mailbox read failed: ${response.status}`)
  const body = (await response.json()) as Mail[] | { messages?: Mail[] }
  return Array.isArray(body) ? body : (body.messages ?? [])
}

// The six-digit code of the newest message to this address.
export async function latestCode(email: string): Promise<string> {
  const messages = await readMailbox(email)
  for (const message of [...messages].reverse()) {
    if (typeof message.code === "string" && message.code) return message.code
    const found = /\b(\d{6})\b/.exec(`${message.subject ?? ""} ${message.text ?? ""}`)
    if (found) return found[1]
  }
  throw new Error(`no verification code in the mailbox of ${email}`)
}

// Makes the running dev service slow or failing: `fail` is an API path prefix ("/" fails every call).
export async function setFaults(faults: { slow_ms?: number; fail?: string }): Promise<void> {
  const response = await fetch(`${serviceOrigin}${DEV_BASE}/faults`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(faults),
  })
  if (!response.ok) throw new Error(`fault switch failed: ${response.status} ${await response.text()}`)
}

// Posts to a development endpoint of the running dev service (checkout, share …); answers its JSON
// and fails with the service's text when it refuses.
export async function devPost<T = any>(path: string, body: unknown): Promise<T> {
  const response = await fetch(`${serviceOrigin}${DEV_BASE}${path}`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(body),
  })
  const text = await response.text()
  if (!response.ok) throw new Error(`${path} failed: ${response.status} ${text}`)
  return JSON.parse(text) as T
}

// Calls the dev service directly, for test set-up (not through the page).
export async function api<T = any>(path: string, options: { method?: string; token?: string; body?: unknown } = {}): Promise<T> {
  const headers: Record<string, string> = { Accept: "application/json" }
  if (options.body !== undefined) headers["Content-Type"] = "application/json"
  if (options.token) headers.Authorization = `Bearer ${options.token}`
  const response = await fetch(apiBase + path, {
    method: options.method ?? (options.body === undefined ? "GET" : "POST"),
    headers,
    body: options.body === undefined ? undefined : JSON.stringify(options.body),
  })
  const text = await response.text()
  const data = text ? JSON.parse(text) : null
  if (!response.ok) throw new Error(`${options.method ?? "GET"} ${path} -> ${response.status}: ${text}`)
  return data as T
}

// Registers and verifies an account through the service; returns the sign-in response (token, account).
export async function createVerifiedAccount(email: string, username: string, password: string): Promise<any> {
  await api("/auth/register", { body: { email, username, password, agree_tos: true, device_name: "e2e" } })
  const code = await latestCode(email)
  return api("/auth/verify-code", { body: { email, code, device_name: "e2e" } })
}

let uniqueCounter = 0
// An address no earlier test of this service run has used.
export function uniqueEmail(prefix = "user"): string {
  uniqueCounter += 1
  return `${prefix}-${Date.now().toString(36)}-${uniqueCounter}@example.test`
}

export interface TestPerson {
  email: string
  token: string
}

// A verified account under a fresh address (its username is the address's first part, as letters
// and digits), with a session token for the API.
export async function createTestPerson(prefix: string, password: string): Promise<TestPerson> {
  const email = uniqueEmail(prefix)
  const session = await createVerifiedAccount(email, email.split("@")[0].replace(/[^a-z0-9]/gi, "").slice(0, 24), password)
  return { email, token: session.token }
}

// Signs in through the page's own form and waits for the shell.
export async function signInThroughPage(page: Page, identifier: string, password: string): Promise<void> {
  await page.getByLabel("Email or username").fill(identifier)
  await page.getByLabel("Password", { exact: true }).fill(password)
  await page.getByRole("button", { name: "Sign in", exact: true }).click()
  await page.getByRole("button", { name: "Sign out" }).waitFor()
}

// Selects a section of the shell's sidebar by its label ("Apps", "Settings", …).
export async function openSection(page: Page, label: string): Promise<void> {
  await page.locator(".nav-button").filter({ has: page.locator(".nav-label", { hasText: new RegExp(`^${label}$`) }) }).click()
  await page.locator(".content-header h1", { hasText: new RegExp(`^${label}$`) }).waitFor()
}

export interface Stack {
  pageUrl: string
  serviceOrigin: string
  browser: Browser
  // A page in a fresh browser context (own storage). Page errors are collected in `errors`.
  newPage(options?: BrowserContextOptions): Promise<Page & { errors: string[] }>
  readMailbox: typeof readMailbox
  latestCode: typeof latestCode
  // Replace the running dev service (e.g. to stop it and test the page with the service down).
  stopService(): Promise<void>
  restartService(extraArgs?: string[]): Promise<void>
  stop(): Promise<void>
}

export async function startStack(options: { serviceArgs?: string[] } = {}): Promise<Stack> {
  buildPage()
  const site = await servePage()
  const releaseLock = await acquireServiceLock()
  let service: DevService | null = await startService(options.serviceArgs)
  const browser = await chromium.launch({
    executablePath: process.env.CORVANE_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: CHROMIUM_FLAGS,
  })
  const contexts: BrowserContext[] = []
  return {
    pageUrl: site.url,
    serviceOrigin,
    browser,
    async newPage(contextOptions = {}) {
      const context = await browser.newContext({ viewport: { width: 1320, height: 880 }, ...contextOptions })
      contexts.push(context)
      const page = (await context.newPage()) as Page & { errors: string[] }
      page.errors = []
      page.on("pageerror", (error) => page.errors.push(error.message))
      return page
    },
    readMailbox,
    latestCode,
    async stopService() {
      await service?.stop()
      service = null
    },
    async restartService(extraArgs = options.serviceArgs) {
      await service?.stop()
      service = await startService(extraArgs)
    },
    async stop() {
      for (const context of contexts) await context.close().catch(() => {})
      await browser.close().catch(() => {})
      await service?.stop()
      releaseLock()
      await site.close()
    },
  }
}
