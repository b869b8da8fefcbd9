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

  // The development endpoints hand out sign-in codes and grant roles: no page on another origin, not
  // even one on a loopback port of its own, may read or drive them.
  const pages = ["corvane://localhost", "http://127.0.0.1:1420", "http://localhost:5173", "http://[::1]:40123"]
  for (const origin of pages) {
    test(`/__dev answers no CORS to ${origin}, nor a preflight`, async () => {
      const read = await service.call("GET", "/__dev/mailbox?email=owner@example.test", { headers: { Origin: origin } })
      assert.equal(read.status, 403)
      assert.equal(read.body.message, "Origin not allowed.")
      const asked = await fetch(`${service.origin}/__dev/share`, {
        method: "OPTIONS",
        headers: { Origin: origin, "Access-Control-Request-Method": "POST", "Access-Control-Request-Headers": "content-type" },
      })
      assert.equal(asked.status, 403)
      for (const reply of [read.headers, asked.headers]) {
        assert.deepEqual([...reply.keys()].filter((name) => name.startsWith("access-control-")), [])
      }
    })
  }

  test("/__dev still answers tools (no Origin) and the service's own pages, without CORS headers", async () => {
    for (const headers of [{}, { Origin: service.origin }] as Record<string, string>[]) {
      const reply = await service.call("GET", "/__dev/faults", { headers })
      assert.equal(reply.status, 200, JSON.stringify(headers))
      assert.equal(reply.headers.get("access-control-allow-origin"), null)
    }
  })

  test("answers and errors carry the allow-origin header for the page", async () => {
    const ok = await service.call("GET", "/health", { headers: { Origin: "corvane://localhost" } })
    const denied = await service.call("GET", "/me", { headers: { Origin: "corvane://localhost" } })
    assert.equal(ok.headers.get("access-control-allow-origin"), "corvane://localhost")
    assert.equal(denied.status, 401)
    assert.equal(denied.headers.get("access-control-allow-origin"), "corvane://localhost")
  })
})

// node:http, because fetch() chooses some headers itself (Host, a text/plain type for text bodies).
function raw(origin: string, method: string, path: string, headers: Record<string, string>, body?: string) {
  return new Promise<{ status: number; body: any; allowOrigin: unknown }>((ok, fail) => {
    const url = new URL(origin + path)
    const req = request({ host: url.hostname, port: url.port, path: url.pathname + url.search, method, headers }, (res) => {
      let text = ""
      res.on("data", (chunk) => (text += chunk))
      res.on("end", () => ok({ status: res.statusCode ?? 0, body: text ? JSON.parse(text) : null, allowOrigin: res.headers["access-control-allow-origin"] }))
    })
    req.on("error", fail)
    req.end(body)
  })
}

describe("requests from other sites and bodies that are not JSON", () => {
  let service: TestService
  before(async () => {
    service = await startService()
  })
  after(() => service.close())

  const register = (email: string) => JSON.stringify({ email, username: email.split("@")[0], password: "long enough", agree_tos: true })

  // Requests a browser sends without a preflight, and one that reads.
  const foreign: [string, string, string, Record<string, string>, string?][] = [
    ["https://evil.example", "POST", "/api/dashboard/v1/auth/register", { "Content-Type": "text/plain" }, register("evil@example.test")],
    ["null", "POST", "/__dev/faults", { "Content-Type": "text/plain" }, JSON.stringify({ fail: "/" })],
    ["http://127.0.0.1.evil.example", "POST", "/__dev/share", { "Content-Type": "application/x-www-form-urlencoded" }, "app_id=app_web"],
    ["https://evil.example", "GET", "/__dev/mailbox?email=owner@example.test", {}],
    ["corvane://elsewhere", "GET", "/health", {}],
  ]
  for (const [origin, method, path, headers, body] of foreign) {
    test(`${method} ${path} from ${origin} is refused before it does anything`, async () => {
      const reply = await raw(service.origin, method, path, { Origin: origin, ...headers }, body)
      assert.equal(reply.status, 403)
      assert.equal(reply.body.message, "Origin not allowed.")
      assert.equal(reply.allowOrigin, undefined)
    })
  }

  test("nothing the refused requests asked for happened", async () => {
    assert.deepEqual((await service.call("GET", "/__dev/mailbox?email=evil@example.test")).body.messages, [])
    assert.equal((await service.call("GET", "/__dev/faults")).body.fail, "")
  })

  const bodies: [string, Record<string, string>, string | undefined, number][] = [
    ["text/plain", { "Content-Type": "text/plain" }, register("plain@example.test"), 415],
    ["a form", { "Content-Type": "application/x-www-form-urlencoded" }, "email=form@example.test", 415],
    ["no type", {}, register("untyped@example.test"), 415],
    ["a look-alike type", { "Content-Type": "application/jsonp" }, register("alike@example.test"), 415],
    ["JSON with a charset", { "Content-Type": "application/json; charset=utf-8" }, register("charset@example.test"), 201],
    ["JSON from the packaged page", { "Content-Type": "application/json", Origin: "corvane://localhost" }, register("page@example.test"), 201],
  ]
  for (const [name, headers, body, status] of bodies) {
    test(`a body sent as ${name} answers ${status}`, async () => {
      const reply = await raw(service.origin, "POST", "/api/dashboard/v1/auth/register", headers, body)
      assert.equal(reply.status, status, JSON.stringify(reply.body))
    })
  }

  test("a POST without a body needs no type", async () => {
    const token = await service.signIn("owner")
    const reply = await raw(service.origin, "POST", "/api/dashboard/v1/auth/logout", { Authorization: `Bearer ${token}`, Origin: "http://127.0.0.1:1420" })
    assert.equal(reply.status, 200)
    assert.equal(reply.allowOrigin, "http://127.0.0.1:1420")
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
