// Starts the real HTTP service on a free loopback port with the small fixture beside the tests.
import { spawn, type ChildProcess } from "node:child_process"
import { readFileSync } from "node:fs"
import type { AddressInfo } from "node:net"
import { createApp, type AppOptions } from "../src/app.ts"
import { Store, type Fixture, type StoreOptions } from "../src/store.ts"

export const PASSWORD = "fixture-password"
export const fixture = JSON.parse(readFileSync(new URL("./fixture.json", import.meta.url), "utf8")) as Fixture

export interface Reply {
  status: number
  body: any
  headers: Headers
}

export interface TestService {
  base: string
  origin: string
  state: Store
  call(method: string, path: string, options?: { token?: string; body?: unknown; headers?: Record<string, string> }): Promise<Reply>
  signIn(identifier: string, password?: string): Promise<string>
  latestCode(email: string): Promise<string>
  close(): Promise<void>
}

export async function startService(
  storeOptions: StoreOptions = {},
  appOptions: AppOptions = {},
  seed: Fixture = fixture,
): Promise<TestService> {
  const state = Store.seed(seed, PASSWORD, storeOptions)
  const server = createApp(state, appOptions)
  await new Promise<void>((ok) => server.listen(0, "127.0.0.1", ok))
  const origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`
  const base = `${origin}/api/dashboard/v1`
  const call: TestService["call"] = async (method, path, options = {}) => {
    const headers: Record<string, string> = { Accept: "application/json", ...options.headers }
    if (options.token) headers.Authorization = `Bearer ${options.token}`
    if (options.body !== undefined) headers["Content-Type"] = "application/json"
    const url = path.startsWith("/api/") || path.startsWith("/__dev/") || path === "/health" ? origin + path : base + path
    const response = await fetch(url, {
      method,
      headers,
      body: options.body === undefined ? undefined : typeof options.body === "string" ? options.body : JSON.stringify(options.body),
    })
    const text = await response.text()
    return { status: response.status, body: text ? JSON.parse(text) : null, headers: response.headers }
  }
  return {
    base,
    origin,
    state,
    call,
    async signIn(identifier, password = PASSWORD) {
      const reply = await call("POST", "/auth/login", { body: { identifier, password, device_name: "test" } })
      if (reply.status !== 200 || !reply.body.token) throw new Error(`sign-in failed: ${JSON.stringify(reply.body)}`)
      return reply.body.token as string
    },
    async latestCode(email) {
      const reply = await call("GET", `/__dev/mailbox?email=${encodeURIComponent(email)}`)
      const withCode = reply.body.messages.filter((m: { code: string | null }) => m.code)
      if (!withCode.length) throw new Error(`no code sent to ${email}`)
      return withCode[withCode.length - 1].code as string
    },
    close: () =>
      new Promise<void>((ok) => {
        server.closeAllConnections()
        server.close(() => ok())
      }),
  }
}

const mainScript = new URL("../src/main.ts", import.meta.url).pathname

// Runs the real entry point on a free port and waits for its banner.
export async function launch(args: string[], env: NodeJS.ProcessEnv = process.env): Promise<{ child: ChildProcess; origin: string }> {
  const child = spawn(process.execPath, ["--import", "tsx", mainScript, "--port", "0", "--quiet", ...args], {
    stdio: ["ignore", "pipe", "pipe"],
    env,
  })
  let output = ""
  const origin = await new Promise<string>((ok, fail) => {
    child.stdout!.on("data", (chunk) => {
      output += chunk
      const found = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(output)
      if (found) ok(found[1])
    })
    child.stderr!.on("data", (chunk) => (output += chunk))
    // "close" comes after the output has been read to its end.
    child.once("close", (code) => fail(new Error(`exited ${code}: ${output}`)))
  })
  return { child, origin }
}

export function stop(child: ChildProcess): Promise<void> {
  return new Promise((ok) => {
    if (child.exitCode !== null) return ok()
    child.once("exit", () => ok())
    child.kill("SIGTERM")
  })
}
