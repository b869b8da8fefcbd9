// What the page benchmarks in Chromium share: a build of one benchmark page against the page's own
// Preact, a served copy of it, headless Chromium, the main thread's own work in a span, and medians.
import { createRequire } from "node:module"
import { dirname, join, resolve } from "node:path"
import { fileURLToPath } from "node:url"
import { chromium, type Browser, type Page } from "playwright-core"
import { build } from "vite"
import { servePage } from "../e2e/harness"

export const repo = resolve(dirname(fileURLToPath(import.meta.url)), "..")

// Builds the benchmark page in `root` (its index.html) into build/bench/<name>, serves it and
// starts Chromium.
export async function startBench(root: string, name: string): Promise<{ url: string; browser: Browser; stop(): Promise<void> }> {
  // The page's own Preact, the one the views are built against (the root folder holds another).
  const preactDir = dirname(createRequire(join(repo, "page", "package.json")).resolve("preact/package.json"))
  const outDir = join(repo, "build", "bench", name)
  await build({
    root,
    configFile: false,
    logLevel: "warn",
    define: { __CORVANE_SERVICE_ORIGIN__: JSON.stringify("http://127.0.0.1:1") },
    resolve: { alias: [{ find: /^preact(\/.*)?$/, replacement: `${preactDir}$1` }] },
    esbuild: { jsx: "automatic", jsxImportSource: "preact" },
    build: { outDir, emptyOutDir: true, target: "es2022", minify: true, modulePreload: { polyfill: false } },
  })
  const site = await servePage(outDir)
  const browser = await chromium.launch({
    executablePath: process.env.CORVANE_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  })
  return {
    url: site.url,
    browser,
    async stop() {
      await browser.close()
      await site.close()
    },
  }
}

// Main-thread time spent in script, style and layout while `step` runs (less disturbed by other
// load on the machine than the time until the next frame).
export async function work<T>(page: Page, step: () => Promise<T>): Promise<{ result: T; work: number }> {
  const cdp = await page.context().newCDPSession(page)
  await cdp.send("Performance.enable")
  const total = async () => {
    const { metrics } = await cdp.send("Performance.getMetrics")
    const value = (name: string) => metrics.find((m) => m.name === name)?.value ?? 0
    return (value("ScriptDuration") + value("RecalcStyleDuration") + value("LayoutDuration")) * 1000
  }
  const before = await total()
  const result = await step()
  const spent = (await total()) - before
  await cdp.detach()
  return { result, work: spent }
}

export function median(list: number[]): number {
  const sorted = [...list].sort((a, b) => a - b)
  const mid = sorted.length >> 1
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2
}
