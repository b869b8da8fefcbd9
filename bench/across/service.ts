// The sections across apps (Customers, Orders, Team) with 50 apps of 1,000 keys each, against one
// app's Keys tab, in Debian's Chromium with the real dev service (run.ts beside it answers in the page
// instead, with 1,000 orders per app, to weigh the page's own work): from the click to the frame in which
// the section's table (or the app's keys) is drawn and nothing is loading any more, and the longest
// task on the page's main thread meanwhile (a frozen window shows as one long task). The sections
// read one workspace record per app, all 50 in parallel; the Keys tab reads one app's detail and its
// 1,000 keys. Alternating, fresh page per sample; medians, and each section's ratio to the Keys tab.
// Usage: node --import tsx bench/across/service.ts [--runs 7] [--apps 50] [--keys 1000] [--out bench/results/across-service.md]
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs"
import { execFileSync } from "node:child_process"
import { loadavg } from "node:os"
import { dirname, join } from "node:path"
import { parseArgs } from "node:util"
import type { Page } from "playwright-core"
import { buildPage, demo, openSection, signInThroughPage, startStack } from "../../e2e/harness"
import { median, repo } from "../browser"

const { values } = parseArgs({
  options: {
    runs: { type: "string", default: "7" },
    apps: { type: "string", default: "50" },
    keys: { type: "string", default: "1000" },
    out: { type: "string", default: join(repo, "bench", "results", "across-service.md") },
  },
})
const runs = Number(values.runs)
const appCount = Number(values.apps)
const keyCount = Number(values.keys)
const LIMIT = 1.5

// ---- the seed: the demo fixture and `appCount` more apps of the demo account --------------------

function makeFixture(): string {
  const demoFixture = JSON.parse(readFileSync(join(repo, "devservice", "fixtures", "demo.json"), "utf8"))
  const model = demoFixture.apps.find((app: { id: string }) => app.id === "app_nebula")
  for (let a = 0; a < appCount; a++) {
    const tag = String(a).padStart(2, "0")
    const prefix = `B${tag}`
    const keys = Array.from({ length: keyCount }, (_, k) => ({
      id: `key_b${tag}_${k}`,
      key: `${prefix}-${k.toString(36).toUpperCase().padStart(4, "0")}-9W26-66J5-X9TS`,
      note: k % 3 === 0 ? `Launch wave ${k % 17}` : undefined,
      first_hwid: k % 2 === 0 ? `HW-${k}` : undefined,
      first_ip: k % 2 === 0 ? `10.0.${k % 256}.${(k * 7) % 256}` : undefined,
      max_activations: 2,
      duration_days: 365,
      created_at: "2026-12-15T12:07:43Z",
    }))
    const orders = Array.from({ length: 20 }, (_, o) => ({
      ...model.storefront.orders[0],
      id: `ord_b${tag}_${o}`,
      created_at: `2026-12-${String(1 + (o % 28)).padStart(2, "0")}T10:00:00Z`,
      customer_name: `Buyer ${o}`,
      customer_email: `buyer${o}@app${tag}.example`,
      status: ["paid", "pending", "failed"][o % 3],
      invoice_number: `${prefix}-2026-${o}`,
    }))
    const tickets = model.portal.tickets.map((ticket: { id: string }, t: number) => ({
      ...ticket,
      id: `tkt_b${tag}_${t}`,
      customer_email: `buyer${t}@app${tag}.example`,
    }))
    demoFixture.apps.push({
      ...structuredClone(model),
      id: `app_bench_${tag}`,
      name: `Bench app ${tag}`,
      key_prefix: prefix,
      client_token: `ct_bench_${tag}_0d6f2a9c41b84e27`,
      keys,
      storefront: { ...structuredClone(model.storefront), orders },
      portal: { ...structuredClone(model.portal), tickets },
    })
  }
  const file = join(repo, "build", "bench", "across", "fixture.json")
  mkdirSync(dirname(file), { recursive: true })
  writeFileSync(file, JSON.stringify(demoFixture))
  return file
}

// ---- one measurement -------------------------------------------------------------------------------

interface Sample {
  // Until the table shows its first record rows, and until every app's records are in it.
  first: number
  ms: number
  longestTask: number
}

// Clicks `target` (a script expression naming an element) in the page and waits, frame by frame, until `ready` holds; the
// page's own clock times it. `nudge` runs in every frame until then (the user's next click, made as
// soon as what it clicks is there).
// (Plain text, not a function: the test runner's transform would name its inner functions with a
// helper the page lacks.)
async function timedClick(page: Page, target: string, ready: string, shown: string, nudge = ""): Promise<Sample> {
  return page.evaluate(`(async () => {
    const tasks = []
    const observer = new PerformanceObserver((list) => list.getEntries().forEach((entry) => tasks.push(entry.duration)))
    observer.observe({ type: "longtask" })
    const start = performance.now()
    let first = null
    ;(${target}).click()
    await new Promise((done) => {
      const tick = () => {
        if (first === null && (${shown})) first = performance.now() - start
        if (${ready}) return done()
        ${nudge}
        requestAnimationFrame(tick)
      }
      requestAnimationFrame(tick)
    })
    const ms = performance.now() - start
    await new Promise((done) => setTimeout(done, 50))
    observer.disconnect()
    return { first: first ?? ms, ms, longestTask: Math.max(0, ...tasks) }
  })()`)
}

// The sidebar button of a section, and an app's button in the apps list.
const sectionButton = (label: string) => `[...document.querySelectorAll(".nav-button")].find((b) => b.querySelector(".nav-label")?.textContent === ${JSON.stringify(label)})`
const appButton = (name: string) => `[...document.querySelectorAll(".list-button")].find((b) => b.querySelector("strong")?.textContent === ${JSON.stringify(name)})`
const openKeysTab = `{ const tab = [...document.querySelectorAll("[role=tab]")].find((tab) => tab.textContent === "Keys"); if (tab && tab.getAttribute("aria-selected") !== "true") tab.click() }`

// Nothing is loading in the content area, and the named table shows at least one record row.
const tableShown = (table: string) => `!!document.querySelector('table[aria-label="${table}"] tbody tr[aria-rowindex] button')`
const tableReady = (table: string) => `!/Loading/.test(document.querySelector(".content")?.textContent ?? "") && ${tableShown(table)}`

const keysShown = `document.querySelector("[role=tab][aria-selected=true]")?.textContent === "Keys" && /${keyCount.toLocaleString("en")} keys/.test(document.querySelector(".content")?.textContent ?? "") && !!document.querySelector('table[aria-label="Recent keys"] tbody tr[aria-rowindex]')`

const measures: { name: string; sample(page: Page, run: number): Promise<Sample> }[] = [
  {
    name: "One app's Keys tab",
    async sample(page, run) {
      await openSection(page, "Apps")
      await page.getByRole("tab", { name: "Keys" }).waitFor()
      // Another app each run, chosen from the list; its Keys tab opened at once.
      const app = `Bench app ${String((run * 7) % appCount).padStart(2, "0")}`
      return timedClick(
        page,
        appButton(app),
        keysShown,
        keysShown,
        openKeysTab,
      )
    },
  },
  ...(["Customers", "Orders", "Team"] as const).map((section) => ({
    name: `${section} section`,
    async sample(page: Page) {
      const table = section === "Team" ? "Organization Team" : section
      return timedClick(page, sectionButton(section), tableReady(table), tableShown(table))
    },
  })),
]

// ---- the run ---------------------------------------------------------------------------------------

const startedAt = new Date()
const startLoad = loadavg()[0]
const fixture = makeFixture()
buildPage(true)
const stack = await startStack({ serviceArgs: ["--fixture", fixture] })
const samples = new Map<string, Sample[]>(measures.map((measure) => [measure.name, []]))
try {
  for (let run = 0; run < runs; run++) {
    for (let m = 0; m < measures.length; m++) {
      const measure = measures[(m + run) % measures.length]
      const page = await stack.newPage({ viewport: { width: 1320, height: 920 } })
      await page.goto(stack.pageUrl)
      await signInThroughPage(page, demo.email, demo.password)
      // As for a person who has been in the program a moment: the later views' code is in (the page
      // fetches it ahead once idle), so each measure times the records and the drawing alone.
      await page.waitForFunction(`performance.getEntriesByType("resource").some((entry) => /\\/views-[^/]*\\.js$/.test(entry.name))`, undefined, { timeout: 10_000 })
      await page.waitForTimeout(500)
      const sample = await measure.sample(page, run)
      samples.get(measure.name)!.push(sample)
      process.stdout.write(`run ${run + 1} ${measure.name}: ${sample.ms.toFixed(0)} ms, longest task ${sample.longestTask.toFixed(0)} ms\n`)
      if (page.errors.length) throw new Error(`page errors: ${page.errors.join("; ")}`)
      await page.context().close()
    }
  }
} finally {
  await stack.stop()
}

const keysTab = median(samples.get(measures[0].name)!.map((s) => s.ms))
let missed = 0
const rows = measures.map(({ name }, index) => {
  const list = samples.get(name)!
  const cell = (pick: (s: Sample) => number, goal: boolean) => {
    const ms = median(list.map(pick))
    if (index === 0) return `${ms.toFixed(0)} ms`
    const ratio = ms / keysTab
    if (goal && ratio > LIMIT) missed++
    return `${ms.toFixed(0)} ms (**${ratio.toFixed(2)}×**${goal && ratio > LIMIT ? ", over" : ""})`
  }
  return `| ${name} | ${cell((s) => s.first, true)} | ${cell((s) => s.ms, false)} | ${median(list.map((s) => s.longestTask)).toFixed(0)} ms | ${list.map((s) => `${s.first.toFixed(0)}/${s.ms.toFixed(0)}`).join(", ")} |`
})
const chromiumVersion = stack.browser.version()
const report = `# Sections across apps with the dev service: ${appCount} apps of ${keyCount.toLocaleString("en")} keys

Measured by \`node --import tsx bench/across/service.ts --runs ${runs}\` on ${new Date().toISOString().slice(0, 10)}: the built page in
headless Chromium ${chromiumVersion} (1320×920) against the dev service seeded with the demo and ${appCount} more apps of the
demo account, each with ${keyCount.toLocaleString("en")} keys, 20 orders and the demo's tickets and team. A fresh page per sample, signed in;
the measures take turns. A section is shown when its table holds its first rows (the apps that have answered; a line says
how many are still loading), and complete in the frame in which every app's rows are in and nothing shows "Loading"; the
Keys tab runs from the click on an app in the list (its Keys tab clicked as soon as it is there) to its
${keyCount.toLocaleString("en")} keys drawn. The longest task is the longest stretch the page's main thread was busy meanwhile
(Chromium's long tasks, 50 ms and over; 0 when there was none). In brackets, the ratio to the Keys tab; goal: each
section shown within ${LIMIT}× the Keys tab.

| Measure | Shown | Complete | Longest task (median) | Every run (shown/complete, ms) |
|---|---|---|---|---|
${rows.join("\n")}

${missed === 0 ? "Every section is within its goal." : `${missed} section(s) over the goal.`}
`
// Every run adds one line to the history below the report; what was written there by hand stays.
const HISTORY = "## Run by run"
const previous = existsSync(values.out!) ? readFileSync(values.out!, "utf8") : ""
const kept = previous.includes(HISTORY)
  ? previous.slice(previous.indexOf(HISTORY)).trimEnd()
  : `${HISTORY}\n\nEach line is one whole run (medians; in brackets, the ratio to the Keys tab; the load is the machine's one-minute load average as the run began).\n\n| Run | Build | Load | Keys tab | Customers shown | Orders shown | Team shown |\n|---|---|---|---|---|---|---|`
const commit = execFileSync("git", ["rev-parse", "--short", "HEAD"], { cwd: repo, encoding: "utf8" }).trim()
const shownCell = (index: number) => {
  const ms = median(samples.get(measures[index].name)!.map((s) => s.first))
  return `${ms.toFixed(0)} ms (${(ms / keysTab).toFixed(2)}×)`
}
const historyLine = `| ${startedAt.toISOString().slice(0, 16).replace("T", " ")} UTC | \`${commit}\` | ${startLoad.toFixed(2)} | ${keysTab.toFixed(0)} ms | ${shownCell(1)} | ${shownCell(2)} | ${shownCell(3)} |`
mkdirSync(dirname(values.out!), { recursive: true })
writeFileSync(values.out!, `${report}\n${kept}\n${historyLine}\n`)
process.stdout.write(`\n${report}\n-> ${values.out}\n`)
