// The Keys tab with 100, 10,000 and 100,000 keys in Debian's Chromium: the time to show the tab, a
// keystroke in the Note field and a reload after a key action (each until the next frame), and the
// page's JavaScript heap. Each sample is a fresh page; the sizes take turns; medians are reported,
// with each figure's ratio to the same figure at 100 keys.
// Usage: node --import tsx bench/keys-table/run.ts [--runs 7] [--out bench/results/keys-table.md]
import { mkdirSync, writeFileSync } from "node:fs"
import { dirname, join } from "node:path"
import { fileURLToPath } from "node:url"
import { parseArgs } from "node:util"
import type { Page } from "playwright-core"
import { median, repo, startBench, work } from "../browser"

const here = dirname(fileURLToPath(import.meta.url))
const { values } = parseArgs({
  options: {
    runs: { type: "string", default: "7" },
    out: { type: "string", default: join(repo, "bench", "results", "keys-table.md") },
  },
})
const runs = Number(values.runs)
const SIZES = [100, 10_000, 100_000] as const
const LIMIT = 1.5

const bench = await startBench(here, "keys-table")
const { browser } = bench

interface Sample {
  work: { show: number; keystroke: number; reload: number } // main-thread script, style and layout time
  show: number
  keystroke: number
  reload: number
  drawn: number
}
const samples = new Map<number, Sample[]>(SIZES.map((size) => [size, []]))

async function freshPage(): Promise<Page> {
  const context = await browser.newContext({ viewport: { width: 1600, height: 1000 } })
  const page = await context.newPage()
  await page.goto(bench.url)
  await page.waitForFunction(() => typeof window.showTab === "function")
  return page
}

// Bytes in use after a full collection.
async function heap(page: Page): Promise<number> {
  const cdp = await page.context().newCDPSession(page)
  await cdp.send("HeapProfiler.collectGarbage")
  const { usedSize } = await cdp.send("Runtime.getHeapUsage")
  await cdp.detach()
  return usedSize
}

// The heap, once per size in a page of its own: a forced collection leaves work behind it that
// would land in the timings.
const heaps = new Map<number, { records: number; shown: number }>()
try {
  for (const size of SIZES) {
    const page = await freshPage()
    const empty = await heap(page)
    await page.evaluate((n) => window.makeBenchKeys(n), size)
    const records = await heap(page)
    await page.evaluate(() => window.showTab())
    heaps.set(size, { records: records - empty, shown: (await heap(page)) - empty })
    await page.context().close()
  }
  for (let run = 0; run < runs; run++) {
    const order = SIZES.map((_, i) => SIZES[(i + run) % SIZES.length])
    for (const size of order) {
      const page = await freshPage()
      await page.evaluate((n) => window.makeBenchKeys(n), size)
      await page.waitForTimeout(500)
      const { result: shown, work: showWork } = await work(page, () => page.evaluate(() => window.showTab()))
      if (shown.rows !== size) throw new Error(`the tab counts ${shown.rows} rows, expected ${size}`)
      // A keystroke a moment after the tab opened, as a person types: the collector has moved the
      // freshly made key records out of the young generation by then.
      await page.waitForTimeout(1500)
      const { result: keystroke, work: keystrokeWork } = await work(page, () => page.evaluate(() => window.typeInNote()))
      await page.waitForTimeout(500)
      const { result: reload, work: reloadWork } = await work(page, () => page.evaluate(() => window.reloadAfterAction()))
      await page.context().close()
      const sample = {
        work: { show: showWork, keystroke: keystrokeWork, reload: reloadWork },
        show: shown.ms,
        keystroke,
        reload,
        drawn: shown.drawn,
      }
      samples.get(size)!.push(sample)
      process.stdout.write(
        `run ${run + 1} ${String(size).padStart(6)} keys: show ${sample.show.toFixed(1)} ms, keystroke ${keystroke.toFixed(1)} ms, ` +
          `reload ${reload.toFixed(1)} ms, ${shown.drawn} rows drawn\n`,
      )
    }
  }
} finally {
  await bench.stop()
}

const figure = (size: number, pick: (s: Sample) => number) => median(samples.get(size)!.map(pick))
const fmt = (n: number) => n.toFixed(1)
const mb = (bytes: number) => (bytes / 1e6).toFixed(2)
const figures: [string, (s: Sample) => number][] = [
  ["Show the Keys tab", (s) => s.show],
  ["Keystroke in Note", (s) => s.keystroke],
  ["Reload after a key action", (s) => s.reload],
]
const workFigures: [string, (s: Sample) => number][] = [
  ["Show: script, style, layout", (s) => s.work.show],
  ["Keystroke: script, style, layout", (s) => s.work.keystroke],
  ["Reload: script, style, layout", (s) => s.work.reload],
]
const ratioRows: string[] = []
let missed = 0
for (const [label, pick] of figures) {
  const base = figure(100, pick)
  const cells = SIZES.map((size) => {
    const value = figure(size, pick)
    if (size === 100) return `${fmt(value)} ms`
    const ratio = value / base
    if (ratio > LIMIT) missed++
    return `${fmt(value)} ms (**${ratio.toFixed(2)}×**${ratio > LIMIT ? ", over" : ""})`
  })
  ratioRows.push(`| ${label} | ${cells.join(" | ")} |`)
}
const workRows = workFigures.map(([label, pick]) => {
  const base = figure(100, pick)
  return `| ${label} | ${SIZES.map((size) => `${fmt(figure(size, pick))} ms${size === 100 ? "" : ` (${(figure(size, pick) / base).toFixed(2)}×)`}`).join(" | ")} |`
})
const heapOf = (size: number) => heaps.get(size)!
const growth = (heapOf(100_000).shown - heapOf(100).shown) / (heapOf(100_000).records - heapOf(100).records)
const chromiumVersion = browser.version()

const report = `# Keys table: cost against the number of keys

The real Keys tab (website app, so every row has its full set of action buttons; a mix of active, paused and revoked
keys, notes and activations) with the page's own stylesheet, in headless Chromium ${chromiumVersion}, viewport 1600×1000.
${runs} samples per size, each in a fresh page, the sizes taking turns; medians. The heap is measured after a full collection,
in pages of its own. Each time runs from the call to the first
frame after style and layout; below them, the main thread's own script, style and layout time in the same spans (Chromium's
performance metrics), which other load on the machine disturbs less. In brackets: the ratio to the same figure at 100 keys
(goal: at most ${LIMIT}×).

| Figure | 100 keys | 10,000 keys | 100,000 keys |
|---|---|---|---|
${ratioRows.join("\n")}
${workRows.join("\n")}
| Rows in the document | ${SIZES.map((size) => figure(size, (s) => s.drawn)).join(" | ")} |
| JS heap: key records | ${SIZES.map((size) => `${mb(heapOf(size).records)} MB`).join(" | ")} |
| JS heap: with the tab shown | ${SIZES.map((size) => `${mb(heapOf(size).shown)} MB`).join(" | ")} |
| JS heap: the tab's own share | ${SIZES.map((size) => `${mb(heapOf(size).shown - heapOf(size).records)} MB`).join(" | ")} |

From 100 to 100,000 keys the heap grows **${growth.toFixed(2)}×** as much as the key records themselves (goal: at most 1×).
${missed === 0 && growth <= 1.05 ? "Every figure is within its goal." : `${missed} timing figure(s) over the goal${growth > 1.05 ? ", and the heap grows faster than the records" : ""}.`}

Only the rows in and near the window are in the document (\`page/foundation/table/WindowedTable.tsx\`); spacer rows keep
the table's full height. "Keystroke in Note" does not redraw the table at all; "reload" redraws only the drawn rows whose
records changed. Before the windowed table, 10,000 keys took about 10 s until every row was in and a keystroke about
160 ms until the next frame (the history of this file).

Reproduce: \`node --import tsx bench/keys-table/run.ts [--runs ${runs}]\` (machine: ${process.arch}, 2 shared cores; absolute
numbers vary with load, the ratios are the figures to watch).
`
mkdirSync(dirname(values.out!), { recursive: true })
writeFileSync(values.out!, report)
process.stdout.write(`\n${report}\n-> ${values.out}\n`)
if (missed > 0 || growth > 1.05) process.exitCode = 1
