import assert from "node:assert/strict"
import { mkdtempSync, rmSync, writeFileSync } from "node:fs"
import { tmpdir } from "node:os"
import { join } from "node:path"
import { after, before, describe, test } from "node:test"
import { compareVersions, createDesktopFeed } from "../src/areas/desktop-feed.ts"
import { startService, type TestService } from "./helpers.ts"

describe("desktop release feed", () => {
  let dir: string
  let service: TestService
  let empty: TestService

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), "desktop-feed-"))
    for (const version of ["0.2.0", "0.10.0-beta.1", "0.10.0", "0.9.9"]) {
      const file = join(dir, `corvane-desktop_${version}_linux-x86_64.tar.gz`)
      writeFileSync(file, `package ${version}`)
      writeFileSync(`${file}.minisig`, `untrusted comment: sig\nSIG${version}\ntrusted comment: t\nGLOBAL\n`)
    }
    // A package without its signature is not offered.
    writeFileSync(join(dir, "corvane-desktop_9.0.0_linux-x86_64.tar.gz"), "unsigned")
    writeFileSync(join(dir, "release.json"), JSON.stringify({ notes: "Faster start", pub_date: "2026-12-01T09:30:00Z" }))
    service = await startService({}, { desktopFeed: createDesktopFeed({ dir }) })
    empty = await startService({}, { desktopFeed: createDesktopFeed({}) })
  })
  after(async () => {
    await service.close()
    await empty.close()
    rmSync(dir, { recursive: true, force: true })
  })

  test("offers the newest signed package with its signature and address", async () => {
    const reply = await service.call("GET", "/api/desktop/latest.json")
    assert.equal(reply.status, 200)
    const entry = reply.body.platforms["linux-x86_64"]
    assert.equal(reply.body.version, "0.10.0")
    assert.equal(reply.body.notes, "Faster start")
    assert.equal(reply.body.pub_date, "2026-12-01T09:30:00Z")
    assert.equal(entry.url, `${service.origin}/api/desktop/packages/corvane-desktop_0.10.0_linux-x86_64.tar.gz`)
    assert.match(Buffer.from(entry.signature, "base64").toString(), /^untrusted comment: sig\nSIG0\.10\.0\n/)

    const download = await fetch(entry.url)
    assert.equal(download.status, 200)
    assert.equal(await download.text(), "package 0.10.0")
  })

  test("answers 204 when nothing is published", async () => {
    const reply = await empty.call("GET", "/api/desktop/latest.json")
    assert.equal(reply.status, 204)
  })

  test("serves only plain file names of the folder", async () => {
    for (const path of [
      "/api/desktop/packages/..%2F..%2Fetc%2Fpasswd",
      "/api/desktop/packages/.hidden",
      "/api/desktop/packages/missing.tar.gz",
      "/api/desktop/packages/",
      "/api/desktop/packages/%E0%A4%A",
    ]) {
      const reply = await fetch(service.origin + path)
      assert.equal(reply.status, 404, path)
      await reply.text()
    }
  })

  test("serves a feed the release command wrote as it is", async () => {
    const released = mkdtempSync(join(tmpdir(), "desktop-feed-release-"))
    const text = '{\n  "version": "1.2.0",\n  "platforms": {"linux-x86_64": {"url": "https://example.test/p", "signature": "c2ln"}}\n}\n'
    writeFileSync(join(released, "latest.json"), text)
    writeFileSync(join(released, "corvane-desktop_1.2.0_linux-x86_64.tar.gz"), "package")
    writeFileSync(join(released, "corvane-desktop_1.2.0_linux-x86_64.tar.gz.minisig"), "signature")
    const published = await startService({}, { desktopFeed: createDesktopFeed({ dir: released }) })
    try {
      const reply = await fetch(`${published.origin}/api/desktop/latest.json`)
      assert.equal(reply.status, 200)
      assert.equal(await reply.text(), text)
      const download = await fetch(`${published.origin}/api/desktop/packages/corvane-desktop_1.2.0_linux-x86_64.tar.gz`)
      assert.equal(await download.text(), "package")
    } finally {
      await published.close()
      rmSync(released, { recursive: true, force: true })
    }
  })

  test("orders versions by semantic-version precedence", () => {
    const sorted = ["1.0.0", "0.10.0", "0.9.0", "1.0.0-rc.1", "1.0.0-beta.11", "1.0.0-beta.2"].sort(compareVersions)
    assert.deepEqual(sorted, ["0.9.0", "0.10.0", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0"])
  })
})
