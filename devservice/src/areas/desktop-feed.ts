// The desktop release feed: "/api/desktop/latest.json" and the packages it names, built from a
// folder of signed packages (--desktop-feed-dir). A package is "<name>_<version>_<target>.tar.gz"
// (or any extension) with its minisign signature beside it as "<package>.minisig"; the highest
// version wins. An optional "release.json" in the folder adds `notes` and `pub_date`.
// scripts/pack-desktop-package.sh makes such a pair with the development key. A folder that
// holds a "latest.json" (what scripts/release.sh writes) has that feed served as it is.
import { createReadStream, existsSync, readdirSync, readFileSync, statSync } from "node:fs"
import type { IncomingMessage, ServerResponse } from "node:http"
import type { TLSSocket } from "node:tls"
import { join } from "node:path"

export interface DesktopFeedOptions {
  dir?: string
  log?: (line: string) => void
}

export interface DesktopPackage {
  file: string
  version: string
  target: string
}

const FEED_PATH = "/api/desktop/latest.json"
const PACKAGES_PATH = "/api/desktop/packages/"
const PUBLISHED_FEED = "latest.json"
const PACKAGE_NAME = /^([A-Za-z0-9.-]+)_(\d+\.\d+\.\d+(?:-[0-9A-Za-z.-]+)?)_([a-z0-9]+-[a-z0-9_]+)\.[A-Za-z0-9.]+$/
const SAFE_FILE = /^[A-Za-z0-9][A-Za-z0-9._-]*$/

// Semantic-version order, pre-releases before their release.
export function compareVersions(a: string, b: string): number {
  const split = (v: string) => {
    const [core, pre] = v.split(/-(.*)/s, 2)
    return { core: core.split(".").map(Number), pre: pre ? pre.split(".") : [] }
  }
  const x = split(a)
  const y = split(b)
  for (let i = 0; i < 3; i++) if (x.core[i] !== y.core[i]) return x.core[i] < y.core[i] ? -1 : 1
  if (!x.pre.length || !y.pre.length) return (x.pre.length ? 0 : 1) - (y.pre.length ? 0 : 1)
  for (let i = 0; i < Math.min(x.pre.length, y.pre.length); i++) {
    const p = x.pre[i]
    const q = y.pre[i]
    if (p === q) continue
    const pn = /^\d+$/.test(p)
    const qn = /^\d+$/.test(q)
    if (pn && qn) return Number(p) < Number(q) ? -1 : 1
    if (pn !== qn) return pn ? -1 : 1
    return p < q ? -1 : 1
  }
  return x.pre.length - y.pre.length
}

// Signed packages in the folder, newest version first.
export function listPackages(dir: string): DesktopPackage[] {
  if (!existsSync(dir)) return []
  const packages: DesktopPackage[] = []
  for (const file of readdirSync(dir)) {
    const match = PACKAGE_NAME.exec(file)
    if (!match || file.endsWith(".minisig") || !existsSync(join(dir, `${file}.minisig`))) continue
    packages.push({ file, version: match[2], target: match[3] })
  }
  return packages.sort((a, b) => compareVersions(b.version, a.version))
}

function originOf(req: IncomingMessage): string {
  const secure = Boolean((req.socket as TLSSocket).encrypted)
  const host = req.headers.host ?? ""
  // The Host header becomes part of the package address; anything odd falls back to loopback.
  const safeHost = /^[A-Za-z0-9.-]+(:\d{1,5})?$|^\[[0-9a-fA-F:]+\](:\d{1,5})?$/.test(host) ? host : "127.0.0.1"
  return `${secure ? "https" : "http"}://${safeHost}`
}

export function buildFeed(dir: string, origin: string): Record<string, unknown> | null {
  const packages = listPackages(dir)
  if (!packages.length) return null
  const version = packages[0].version
  const platforms: Record<string, { url: string; signature: string }> = {}
  for (const pkg of packages.filter((p) => p.version === version)) {
    const signature = readFileSync(join(dir, `${pkg.file}.minisig`)).toString("base64")
    platforms[pkg.target] = { url: `${origin}${PACKAGES_PATH}${encodeURIComponent(pkg.file)}`, signature }
  }
  let extra: Record<string, unknown> = {}
  const releaseFile = join(dir, "release.json")
  if (existsSync(releaseFile)) extra = JSON.parse(readFileSync(releaseFile, "utf8")) as Record<string, unknown>
  const published = statSync(join(dir, packages[0].file)).mtime.toISOString().replace(/\.\d{3}Z$/, "Z")
  return {
    version,
    notes: typeof extra.notes === "string" ? extra.notes : `Corvane Desktop ${version}`,
    pub_date: typeof extra.pub_date === "string" ? extra.pub_date : published,
    platforms,
  }
}

export function createDesktopFeed({ dir, log = () => {} }: DesktopFeedOptions = {}) {
  if (dir) log(`[desktop-feed] serving release packages from ${dir}`)
  return (req: IncomingMessage, res: ServerResponse, path: string): boolean => {
    if (req.method !== "GET" && req.method !== "HEAD") return false
    if (path === FEED_PATH) {
      // Which version asked shows in the log: the updater's tests watch for a restarted program.
      log(`[desktop-feed] release check from ${String(req.headers["user-agent"] ?? "unknown").slice(0, 80)}`)
      const published = dir && existsSync(join(dir, PUBLISHED_FEED)) ? readFileSync(join(dir, PUBLISHED_FEED)) : null
      const feed = published ? null : dir ? buildFeed(dir, originOf(req)) : null
      if (!published && !feed) {
        // No release published: the updater reads 204 as "no update".
        res.writeHead(204, { "Cache-Control": "no-store" })
        res.end()
        return true
      }
      const text = published ?? JSON.stringify(feed)
      res.writeHead(200, {
        "Content-Type": "application/json; charset=utf-8",
        "Content-Length": Buffer.byteLength(text),
        "Cache-Control": "no-store",
      })
      res.end(req.method === "HEAD" ? undefined : text)
      return true
    }
    if (dir && path.startsWith(PACKAGES_PATH)) {
      let name: string
      try {
        name = decodeURIComponent(path.slice(PACKAGES_PATH.length))
      } catch {
        return false
      }
      // Only plain file names of the folder; no way out of it.
      if (!SAFE_FILE.test(name) || !existsSync(join(dir, name))) return false
      const file = join(dir, name)
      const size = statSync(file).size
      res.writeHead(200, {
        "Content-Type": name.endsWith(".minisig") ? "text/plain" : "application/octet-stream",
        "Content-Length": size,
        "Cache-Control": "no-store",
      })
      if (req.method === "HEAD") res.end()
      else createReadStream(file).pipe(res)
      return true
    }
    return false
  }
}
