// Time to show the Keys tab for an app with 10,000 keys, against a plain-DOM table of the same rows,
// in Debian's Chromium. Each sample is a fresh page; the variants alternate; medians are reported.
// Usage: node --import tsx bench/keys-table/run.ts [--runs 7] [--keys 10000] [--out bench/results/keys-table.md]
import { writeFileSync, mkdirSync } from "node:fs"
import { createRequire } from "node:module"
import { dirname, join, resolve } from "node:path"
import { fileURLToPath } from "node:url"
import { parseArgs } from "node:util"
import { chromium } from "playwright-core"
import { build } from "vite"
import { servePage } from "../../e2e/harness"

const here = dirname(fileURLToPath(import.meta.url))
const repo = resolve(here, "../..")
const outDir = join(repo, "build", "bench", "keys-table")
const { values } = parseArgs({
  options: {
    runs: { type: "string", default: "7" },
    keys: { type: "string", default: "10000" },
    out: { type: "string", default: join(repo, "bench", "results", "keys-table.md") },
  },
})
const runs = Number(values.runs)
const keyCount = Number(values.keys)
const LIMIT = 1.5

// The page's own Preact, the one the Keys tab is built against (the root folder holds another).
const preactDir = dirname(createRequire(join(repo, "page", "package.json")).resolve("preact/package.json"))

await build({
  root: here,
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

type Sample = { total: number; script: number; all: number; rows: number }
const samples: Record<"preact" | "baseline", Sample[]> = { preact: [], baseline: [] }
const keystrokes: { script: number; total: number }[] = []

try {
  for (let run = 0; run < runs; run++) {
    const order = run % 2 === 0 ? (["preact", "baseline"] as const) : (["baseline", "preact"] as const)
    for (const variant of order) {
      const context = await browser.newContext({ viewport: { width: 1600, height: 1000 } })
      const page = await context.newPage()
      await page.goto(site.url)
      await page.waitForFunction(() => typeof window.runBench === "function")
      const sample = await page.evaluate(([v, n]) => window.runBench(v, n), [variant, keyCount] as const)
      if (sample.rows !== keyCount) throw new Error(`${variant} showed ${sample.rows} rows, expected ${keyCount}`)
      samples[variant].push(sample)
      if (variant === "preact") keystrokes.push(await page.evaluate(() => window.typeInNote()))
      await context.close()
      process.stdout.write(`run ${run + 1} ${variant}: ${sample.total.toFixed(1)} ms (script ${sample.script.toFixed(1)} ms, all rows ${sample.all.toFixed(1)} ms)\n`)
    }
  }
} finally {
  await browser.close()
  await site.close()
}

const median = (list: number[]) => {
  const sorted = [...list].sort((a, b) => a - b)
  const mid = sorted.length >> 1
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2
}
const preactTotal = median(samples.preact.map((s) => s.total))
const baselineTotal = median(samples.baseline.map((s) => s.total))
const ratio = preactTotal / baselineTotal
const preactAll = median(samples.preact.map((s) => s.all))
const baselineAll = median(samples.baseline.map((s) => s.all))
const fmt = (n: number) => n.toFixed(1)
const chromiumVersion = browser.version()

const report = `# Keys table: time to show the Keys tab

App with ${keyCount.toLocaleString("en")} keys (website use case, so every row has its full set of action buttons;
a mix of active, paused and revoked keys, notes and activations). Measured in headless Chromium ${chromiumVersion}
(${runs} runs per variant, each in a fresh page, variants alternating; medians), with the page's own stylesheet.

"Show" is from the render call to the first frame after style and layout: what the user waits for before the
tab appears. "Script" is the render call alone. "All rows" is until every row is in the document: the Keys tab
shows its first rows at once and fills the rest in behind them over a few tasks (doubling each time), while the
plain-DOM baseline builds every row in one go, so for it "show" and "all rows" are the same.

| Variant | Show, median (ms) | Script, median (ms) | All rows, median (ms) | Show, all runs (ms) |
|---|---|---|---|---|
| Keys tab (Preact, real component) | ${fmt(preactTotal)} | ${fmt(median(samples.preact.map((s) => s.script)))} | ${fmt(preactAll)} | ${samples.preact.map((s) => fmt(s.total)).join(", ")} |
| Plain DOM table, same rows | ${fmt(baselineTotal)} | ${fmt(median(samples.baseline.map((s) => s.script)))} | ${fmt(baselineAll)} | ${samples.baseline.map((s) => fmt(s.total)).join(", ")} |

Ratio of time to show (Keys tab / plain DOM): **${ratio.toFixed(2)}×** (goal: at most ${LIMIT}×) — ${ratio <= LIMIT ? "within the goal" : "OVER the goal"}.
Ratio of time until all rows are in: ${(preactAll / baselineAll).toFixed(2)}× (the page stays interactive between the fill steps).

One keystroke in the Note field with the ${keyCount.toLocaleString("en")} rows shown: the view's own work (the table
is not redrawn) median ${fmt(median(keystrokes.map((k) => k.script)))} ms; until the next frame median
${fmt(median(keystrokes.map((k) => k.total)))} ms (${keystrokes.map((k) => fmt(k.total)).join(", ")}). The rest of the frame is
the browser's own style, layout and paint bookkeeping for a document of this size, with or without Preact.

Reproduce: \`node --import tsx bench/keys-table/run.ts [--runs ${runs}] [--keys ${keyCount}]\` (machine: ${process.arch}, shared CI-class
VM; absolute numbers vary with load, the ratio is the figure to watch).
`
mkdirSync(dirname(values.out!), { recursive: true })
writeFileSync(values.out!, report)
process.stdout.write(`\nratio ${ratio.toFixed(2)} (preact ${fmt(preactTotal)} ms, baseline ${fmt(baselineTotal)} ms) -> ${values.out}\n`)
if (ratio > LIMIT) process.exitCode = 1
