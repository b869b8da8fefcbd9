import assert from "node:assert/strict"
import { spawn, type ChildProcess } from "node:child_process"
import { mkdtempSync, readFileSync, rmSync, statSync } from "node:fs"
import { tmpdir } from "node:os"
import { join } from "node:path"
import { after, describe, test } from "node:test"
import { importSPKI, jwtVerify } from "jose"

const mainScript = new URL("../src/main.ts", import.meta.url).pathname

// Runs the real entry point on a free port and waits for its banner.
async function launch(args: string[]): Promise<{ child: ChildProcess; origin: string }> {
  const child = spawn(process.execPath, ["--import", "tsx", mainScript, "--port", "0", "--quiet", ...args], {
    stdio: ["ignore", "pipe", "pipe"],
  })
  let output = ""
  const origin = await new Promise<string>((ok, fail) => {
    child.stdout!.on("data", (chunk) => {
      output += chunk
      const found = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(output)
      if (found) ok(found[1])
    })
    child.stderr!.on("data", (chunk) => (output += chunk))
    child.once("exit", (code) => fail(new Error(`exited ${code}: ${output}`)))
  })
  return { child, origin }
}

function stop(child: ChildProcess): Promise<void> {
  return new Promise((ok) => {
    if (child.exitCode !== null) return ok()
    child.once("exit", () => ok())
    child.kill("SIGTERM")
  })
}

async function post(origin: string, path: string, body: unknown, token = "") {
  const response = await fetch(`${origin}/api/dashboard/v1${path}`, {
    method: "POST",
    headers: { "Content-Type": "application/json", ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: JSON.stringify(body),
  })
  return { status: response.status, body: (await response.json()) as any }
}

describe("state file (--data)", () => {
  const dir = mkdtempSync(join(tmpdir(), "devservice-"))
  const dataFile = join(dir, "state.json")
  after(() => rmSync(dir, { recursive: true, force: true }))

  test("accounts, sessions, apps and the signing key survive a restart", async () => {
    const first = await launch(["--data", dataFile])
    let token: string
    let publicKey: string
    let appId: string
    try {
      await post(first.origin, "/auth/register", { email: "keep@example.test", username: "keeper", password: "long enough", agree_tos: true })
      const mail = await (await fetch(`${first.origin}/__dev/mailbox?email=keep@example.test`)).json()
      const verified = await post(first.origin, "/auth/verify-code", { email: "keep@example.test", code: mail.messages[0].code })
      token = verified.body.token
      publicKey = verified.body.security.public_key_pem
      appId = (await post(first.origin, "/apps", { name: "Kept", use_case: "game" }, token)).body.app.id
    } finally {
      await stop(first.child)
    }
    assert.equal(statSync(dataFile).mode & 0o077, 0, "the state file is private to its owner")
    assert.ok(!readFileSync(dataFile, "utf8").includes(token))

    const second = await launch(["--data", dataFile])
    try {
      const me = await fetch(`${second.origin}/api/dashboard/v1/me`, { headers: { Authorization: `Bearer ${token}` } })
      assert.equal(me.status, 200, "the old session token still works")
      const body = (await me.json()) as any
      assert.equal(body.security.public_key_pem, publicKey, "same signing key after the restart")
      const { payload } = await jwtVerify(body.entitlement, await importSPKI(publicKey, "RS256"))
      assert.equal(payload.sub, body.account.id)
      const apps = await fetch(`${second.origin}/api/dashboard/v1/apps`, { headers: { Authorization: `Bearer ${token}` } })
      assert.deepEqual(((await apps.json()) as any).apps.map((a: { id: string }) => a.id), [appId])
      const login = await post(second.origin, "/auth/login", { identifier: "keeper", password: "long enough" })
      assert.equal(login.status, 200)
    } finally {
      await stop(second.child)
    }
  })

  test("refuses to bind anything but 127.0.0.1", async () => {
    await assert.rejects(launch(["--host", "0.0.0.0"]), /127\.0\.0\.1 only/)
  })
})
