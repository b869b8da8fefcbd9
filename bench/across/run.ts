// Customers, Orders and Team across 50 apps of 1,000 orders each, against one app's Keys tab with
// 1,000 keys, in Debian's Chromium: the time from showing a view to the frame that holds all its
// rows (answers parsed and rows built), and the main thread's own work in that span. Each sample is
// a fresh page; the views take turns; medians, with each figure's ratio to the Keys tab.
// Usage: node --import tsx bench/across/run.ts [--runs 5] [--out bench/results/across.md]
import { mkdirSync, writeFileSync } from "node:fs"
import { dirname, join } from "node:path"
import { fileURLToPath } from "node:url"
import { parseArgs } from "node:util"
import { median, repo, startBench, work } from "../browser"

const here = dirname(fileURLToPath(import.meta.url))
const { values } = parseArgs({
  options: {
    runs: { type: "string", default: "5" },
    out: { type: "string", default: join(repo, "bench", "results", "across.md") },
  },
})
const runs = Number(values.runs)
const APPS = 50
const PER_APP = 1000
const LIMIT = 1.5
const VIEWS = ["keys", "orders", "customers", "team"] as const
const LABELS: Record<(typeof VIEWS)[number], string> = {
  keys: `Keys tab, 1 app × ${PER_APP.toLocaleString("en")} keys`,
  orders: `Orders, ${APPS} apps × ${PER_APP.toLocaleString("en")} orders`,
  customers: `Customers, ${APPS} apps`,
  team: `Team, ${APPS} apps`,
}

const bench = await startBench(here, "across")
type Sample = { first: number; ms: number; longest: number; work: number }
const samples = new Map<string, Sample[]>(VIEWS.map((view) => [view, []]))
const rows = new Map<string, number>()
try {
  for (let run = 0; run < runs; run++) {
    for (let turn = 0; turn < VIEWS.length; turn++) {
      const view = VIEWS[(turn + run) % VIEWS.length]
      const context = await bench.browser.newContext({ viewport: { width: 1320, height: 920 } })
      const page = await context.newPage()
      await page.goto(bench.url)
      await page.waitForFunction(() => typeof window.makeService === "function")
      await page.evaluate(([apps, perApp]) => window.makeService(apps, perApp), [APPS, PER_APP])
      await page.waitForTimeout(500)
      const { result, work: spent } = await work(page, () =>
        view === "keys"
          ? page.evaluate(() => window.showKeys()).then((ms) => ({ first: ms, ms, longest: ms, rows: PER_APP }))
          : page.evaluate((name) => window.showSection(name), view),
      )
      await context.close()
      samples.get(view)!.push({ first: result.first, ms: result.ms, longest: result.longest, work: spent })
      rows.set(view, result.rows)
      process.stdout.write(
        `run ${run + 1} ${view.padEnd(9)} first rows ${result.first.toFixed(1)} ms, all ${result.ms.toFixed(1)} ms, ` +
          `longest frame gap ${result.longest.toFixed(1)} ms (work ${spent.toFixed(1)} ms), ${result.rows} rows\n`,
      )
    }
  }
} finally {
  await bench.stop()
}

const figure = (view: string, pick: (s: Sample) => number) => median(samples.get(view)!.map(pick))
const cell = (view: string, pick: (s: Sample) => number, goal: boolean) => {
  const value = figure(view, pick)
  if (view === "keys") return { text: `${value.toFixed(1)} ms`, over: false }
  const ratio = value / figure("keys", pick)
  const over = goal && ratio > LIMIT
  return { text: `${value.toFixed(1)} ms (**${ratio.toFixed(2)}×**${over ? ", over" : ""})`, over }
}
// The goal holds for the first rows and the longest frozen span: the section appears as soon as a
// Keys tab does and the window never stalls longer than showing a Keys tab; all rows take longer,
// as there are fifty times as many records to read.
let missed = 0
const lines = VIEWS.map((view) => {
  const cells = [cell(view, (s) => s.first, true), cell(view, (s) => s.longest, true), cell(view, (s) => s.ms, false), cell(view, (s) => s.work, false)]
  missed += cells.filter((c) => c.over).length
  return `| ${LABELS[view]} | ${cells.map((c) => c.text).join(" | ")} | ${(rows.get(view) ?? 0).toLocaleString("en")} |`
})

const report = `# Sections across apps: showing ${APPS} apps against one app's Keys tab

Customers, Orders and Team read every app's workspace-ops record (${APPS} apps, each with ${PER_APP.toLocaleString("en")} orders from
400 buyers, a third of them paid with a key, 100 tickets and a team of five); the Keys tab shows one app's
${PER_APP.toLocaleString("en")} keys. The service is answered inside the page from text made before the timing, so each figure holds
parsing every answer, building the rows and drawing them, up to the first frame that shows all of them. Headless Chromium
${bench.browser.version()}, viewport 1320×920, ${runs} samples per view, each in a fresh page, the views taking turns; medians.
In brackets: the ratio to the Keys tab, whose figures are all the one span from request to frame (goal for the first
rows and the longest frame gap: at most ${LIMIT}×).

| View | First rows shown | Longest frame gap | All rows shown | Script, style, layout | Rows |
|---|---|---|---|---|---|
${lines.join("\n")}

Reproduce: \`node --import tsx bench/across/run.ts [--runs ${runs}]\` (machine: ${process.arch}, 2 shared cores; absolute numbers
vary with load, the ratios are the figures to watch).
`
mkdirSync(dirname(values.out!), { recursive: true })
writeFileSync(values.out!, report)
process.stdout.write(`\n${report}\n-> ${values.out}\n`)
if (missed > 0) process.exitCode = 1
