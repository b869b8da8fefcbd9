import assert from "node:assert/strict"
import { request } from "node:http"
import { after, before, describe, test } from "node:test"
import { startService, type TestService } from "./helpers.ts"

describe("CORS", () => {
  let service: TestService
  before(async () => {
    service = await startService()
  })
  after(() => service.close())

  const preflight = (origin: string) =>
    fetch(`${service.base}/apps/app_web/keys/generate`, {
      method: "OPTIONS",
      headers: {
        Origin: origin,
        "Access-Control-Request-Method": "POST",
        "Access-Control-Request-Headers": "authorization,content-type,x-corvane-device",
      },
    })

  for (const origin of ["corvane://localhost", "http://127.0.0.1:1420", "http://localhost:5173", "http://127.0.0.1:40123"]) {
    test(`preflight from ${origin} is allowed with the page's headers`, async () => {
      const reply = await preflight(origin)
      assert.equal(reply.status, 204)
      assert.equal(reply.headers.get("access-control-allow-origin"), origin)
      const headers = (reply.headers.get("access-control-allow-headers") ?? "").toLowerCase()
      for (const name of ["authorization", "content-type", "accept", "x-corvane-device"]) assert.ok(headers.includes(name), name)
      assert.match(reply.headers.get("access-control-allow-methods") ?? "", /POST/)
    })
  }

  for (const origin of ["https://evil.example", "http://127.0.0.1.evil.example", "corvane://elsewhere", "null"]) {
    test(`preflight from ${origin} is refused`, async () => {
      const reply = await preflight(origin)
      assert.equal(reply.status, 403)
      assert.equal(reply.headers.get("access-control-allow-origin"), null)
    })
  }

  test("answers and errors carry the allow-origin header for the page", async () => {
    const ok = await service.call("GET", "/health", { headers: { Origin: "corvane://localhost" } })
    const denied = await service.call("GET", "/me", { headers: { Origin: "corvane://localhost" } })
    assert.equal(ok.headers.get("access-control-allow-origin"), "corvane://localhost")
    assert.equal(denied.status, 401)
    assert.equal(denied.headers.get("access-control-allow-origin"), "corvane://localhost")
  })
})

describe("fault switches", () => {
  let service: TestService
  before(async () => {
    service = await startService({}, { faults: { slowMs: 0, fail: "/overview" } })
  })
  after(() => service.close())

  test("a failing prefix answers 503 with a message; other calls and /health still work", async () => {
    const token = await service.signIn("owner")
    const failed = await service.call("GET", "/overview", { token })
    assert.equal(failed.status, 503)
    assert.match(failed.body.message, /unavailable/)
    assert.equal((await service.call("GET", "/me", { token })).status, 200)

    const switched = await service.call("POST", "/__dev/faults", { body: { fail: "" } })
    assert.equal(switched.status, 200)
    assert.equal((await service.call("GET", "/overview", { token })).status, 200)
    assert.equal((await service.call("POST", "/__dev/faults", { body: { slow_ms: -1 } })).status, 400)
  })
})

describe("Host names", () => {
  let service: TestService
  before(async () => {
    service = await startService()
  })
  after(() => service.close())

  // fetch() won't send a chosen Host header, so this goes through node:http.
  const getWithHost = (host: string) =>
    new Promise<number>((ok, fail) => {
      const url = new URL(`${service.origin}/__dev/mailbox`)
      request({ host: url.hostname, port: url.port, path: url.pathname, headers: { Host: host } }, (res) => {
        res.resume()
        ok(res.statusCode ?? 0)
      })
        .on("error", fail)
        .end()
    })

  test("a rebound foreign name is refused; loopback names are served", async () => {
    assert.equal(await getWithHost("attacker.example:80"), 403)
    assert.equal(await getWithHost(`127.0.0.1:${new URL(service.origin).port}`), 200)
    assert.equal(await getWithHost("localhost"), 200)
  })
})
