// Start-up and memory of the desktop program against the same built page in Chromium's app mode
// and in the floor (floor.c: the smallest WebKitGTK program that shows the page), side by side on
// one X display (Xvfb, software rendering), runs alternating. All are signed in from a stored
// session and talk to the same local stand-in service through a recording proxy.
//
// For each program and run:
//   window       process start until its window is on the screen (its first mapped frame, whatever
//                it shows; sampled every 5 ms)
//   ready        process start until the page's first request reaches the service
//   first frame  process start until the shell's sidebar is on the screen (sampled every 5 ms)
//   memory       PSS and RSS summed over the whole process tree, 4 s after ready, and again after
//                a real pointer click on every section of the sidebar
// Then, in headless Chromium, the page's own script from its start to the first rendered frame,
// and the page's script and style after Brotli.
//
// Usage: node --import tsx bench/startup/run.ts [--runs 7] [--port 18890] [--no-build] [--out bench/results/startup.md]
//          [--variant NAME=EXECUTABLE[,VAR=VALUE...]]... [--quiet-wait 30]
// The release build goes to $CORVANE_BUILD_DIR/bench (default build/bench).
import { execFileSync, spawn, spawnSync, type ChildProcess } from "node:child_process"
import { cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs"
import { createServer, request as httpRequest } from "node:http"
import { tmpdir } from "node:os"
import { dirname, join, relative, resolve } from "node:path"
import { once } from "node:events"
import { createInterface } from "node:readline"
import { fileURLToPath } from "node:url"
import { parseArgs } from "node:util"
import { chromium } from "playwright-core"
import { servePage, signInThroughPage } from "../../e2e/harness"
import { pageSize } from "../page-size.mjs"

const here = dirname(fileURLToPath(import.meta.url))
const repo = resolve(here, "../..")
const { values } = parseArgs({
  options: {
    runs: { type: "string", default: "7" },
    port: { type: "string", default: "18890" },
    // The stand-in service's own port, behind the proxy (default: the next one).
    "service-port": { type: "string" },
    build: { type: "boolean", default: true },
    "no-build": { type: "boolean", default: false },
    out: { type: "string", default: join(repo, "bench", "results", "startup.md") },
    // More builds or settings of the program, measured in the same run: NAME=EXECUTABLE[,VAR=VALUE...]
    variant: { type: "string", multiple: true, default: [] },
    // How long each measurement waits for other programs' browser engines to end (seconds).
    "quiet-wait": { type: "string", default: "30" },
  },
})
const runs = Number(values.runs)
const proxyPort = Number(values.port)
const servicePort = Number(values["service-port"] ?? proxyPort + 1)
const serviceOrigin = `http://127.0.0.1:${proxyPort}`
const buildRoot = resolve(repo, process.env.CORVANE_BUILD_DIR ?? "build", "bench")
const release = join(buildRoot, "release")
const pageDir = join(release, "page")
const exe = join(release, "host", "corvane-desktop")
const chromiumPath = process.env.CORVANE_CHROMIUM ?? "/usr/bin/chromium"
const WIDTH = 1320
const HEIGHT = 920
const DEMO = { email: "demo@corvane.test", password: "corvane-demo" }
const GOAL = { ready: 0.6, pss: 0.65, script: 30, brotli: 60 * 1024, window: 0.35, frame: 0.85, readyFloor: 1.0 }

const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms))
const log = (text: string) => process.stdout.write(`${text}\n`)

// ---------------------------------------------------------------------------------------------
// Build: the shipped configuration, pointed at the proxy; the X helper.

if (!values["no-build"]) {
  log(`building the release variant into ${release} …`)
  execFileSync(join(repo, "scripts", "build.sh"), ["release"], {
    cwd: repo,
    stdio: ["ignore", "ignore", "inherit"],
    env: { ...process.env, CORVANE_BUILD_DIR: relative(repo, buildRoot), CORVANE_SERVICE_ORIGIN: serviceOrigin },
  })
}
if (!existsSync(exe)) throw new Error(`no release build at ${exe} (run without --no-build)`)
const xprobe = join(buildRoot, "xprobe")
execFileSync("cc", ["-O2", "-o", xprobe, join(here, "xprobe.c"), "-lX11", "-lXtst"], { stdio: "inherit" })
const floor = join(buildRoot, "floor")
const webkitFlags = execFileSync("pkg-config", ["--cflags", "--libs", "webkit2gtk-4.1"], { encoding: "utf8" }).trim().split(/\s+/)
execFileSync("cc", ["-O2", "-o", floor, join(here, "floor.c"), ...webkitFlags], { stdio: "inherit" })

// ---------------------------------------------------------------------------------------------
// Processes this run starts, all stopped on the way out.

const started: ChildProcess[] = []
const scratch = mkdtempSync(join(tmpdir(), "corvane-startup-"))
function cleanUp() {
  for (const child of started) if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL")
  rmSync(scratch, { recursive: true, force: true })
}
process.on("exit", cleanUp)
for (const signal of ["SIGINT", "SIGTERM"] as const) process.on(signal, () => process.exit(130))

// The desktop tests' harness starts Xvfb on a display nobody uses; it prints the number once it is up.
const xvfb = spawn("python3", [join(repo, "host", "tests", "e2e", "harness.py"), "xvfb", `${WIDTH}x${HEIGHT}x24`], {
  stdio: ["ignore", "pipe", "ignore"],
})
started.push(xvfb)
const [displayNumber] = (await once(createInterface({ input: xvfb.stdout! }), "line")) as [string]
if (!/^\d+$/.test(displayNumber ?? "")) throw new Error("Xvfb did not start")
const display = `:${displayNumber}`

const service = spawn(
  process.execPath,
  ["--import", "tsx", join(repo, "devservice", "src", "main.ts"), "--port", String(servicePort), "--demo-password", DEMO.password, "--quiet"],
  { cwd: repo, stdio: ["ignore", "ignore", "inherit"] },
)
started.push(service)

// The proxy in front of the service notes when the page's first request arrives.
let firstRequest = 0
const proxy = createServer((req, res) => {
  if (!firstRequest && req.url?.startsWith("/api/dashboard/")) firstRequest = Date.now()
  const upstream = httpRequest(
    { host: "127.0.0.1", port: servicePort, method: req.method, path: req.url, headers: req.headers },
    (answer) => {
      res.writeHead(answer.statusCode ?? 502, answer.headers)
      answer.pipe(res)
    },
  )
  upstream.on("error", () => res.destroy())
  req.pipe(upstream)
})
await new Promise<void>((ok) => proxy.listen(proxyPort, "127.0.0.1", ok))

for (let i = 0; ; i++) {
  try {
    if ((await fetch(`http://127.0.0.1:${servicePort}/health`)).ok) break
  } catch {
    // not up yet
  }
  if (i > 200) throw new Error("the dev service did not start")
  await sleep(100)
}
const site = await servePage(pageDir)

// ---------------------------------------------------------------------------------------------
// One real sign-in through the page gives the stored session both programs start from, where
// the sidebar's sections are, and the page's own start-up time.

interface NavButton {
  name: string
  x: number
  y: number
}
const templateProfile = join(scratch, "profile-template")
const browser = await chromium.launchPersistentContext(templateProfile, {
  executablePath: chromiumPath,
  headless: true,
  viewport: { width: WIDTH, height: HEIGHT },
  args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
})
let vault: unknown
let nav: NavButton[]
const scriptToFrame: number[] = []
const scriptToNextFrame: number[] = []
try {
  const page = browser.pages()[0] ?? (await browser.newPage())
  await page.goto(site.url)
  await signInThroughPage(page, DEMO.email, DEMO.password)
  vault = JSON.parse((await page.evaluate(() => localStorage.getItem("corvane.desktop.vault"))) ?? "null")
  if (!vault || typeof vault !== "object") throw new Error("the sign-in stored no session")
  nav = await page.locator('nav[aria-label="Sections"] button').evaluateAll((buttons) =>
    buttons.map((button) => {
      const box = button.getBoundingClientRect()
      return { name: button.textContent?.trim() ?? "", x: Math.round(box.x + box.width / 2), y: Math.round(box.y + box.height / 2) }
    }),
  )
  if (nav.length < 2) throw new Error("the sidebar shows no sections")
  // The page's own script, from its start to its first frame: signed in from storage, as at every
  // start of the program. A module script runs once the document is parsed and its file is in; the
  // first render puts children into #root, and style and layout are forced right then, so the span
  // holds the page's own work and none of the browser's wait for the next display refresh (timed
  // too, as "to the next frame").
  await page.addInitScript(() => {
    const mark = window as unknown as { laidOut?: number; nextFrame?: number }
    new MutationObserver((_, observer) => {
      if (!document.getElementById("root")?.firstChild) return
      observer.disconnect()
      void document.body.offsetHeight
      mark.laidOut = performance.now()
      requestAnimationFrame(() => setTimeout(() => (mark.nextFrame = performance.now()), 0))
    }).observe(document, { childList: true, subtree: true })
  })
  for (let i = 0; i < 7; i++) {
    await page.reload()
    await page.waitForFunction(() => (window as unknown as { nextFrame?: number }).nextFrame !== undefined)
    const [laidOut, nextFrame] = await page.evaluate(() => {
      const navigation = performance.getEntriesByType("navigation")[0] as PerformanceNavigationTiming
      const script = (performance.getEntriesByType("resource") as PerformanceResourceTiming[]).find(
        (entry) => entry.initiatorType === "script" && /\/assets\/[^/]*\.js$/.test(entry.name),
      )
      const start = Math.max(navigation.domInteractive, script?.responseEnd ?? 0)
      const mark = window as unknown as { laidOut: number; nextFrame: number }
      return [mark.laidOut - start, mark.nextFrame - start]
    })
    scriptToFrame.push(laidOut)
    scriptToNextFrame.push(nextFrame)
  }
} finally {
  await browser.close()
}

// ---------------------------------------------------------------------------------------------
// Process trees and their memory.

function processTree(root: number): number[] {
  const children = new Map<number, number[]>()
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8")
      const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1])
      children.set(parent, [...(children.get(parent) ?? []), Number(entry)])
    } catch {
      // gone meanwhile
    }
  }
  const tree: number[] = []
  const walk = (pid: number) => {
    tree.push(pid)
    for (const child of children.get(pid) ?? []) walk(child)
  }
  walk(root)
  return tree
}

function kind(pid: number): string {
  try {
    // Chromium rewrites its command line into one space-separated string.
    const args = readFileSync(`/proc/${pid}/cmdline`, "utf8").split(/[\0 ]/)
    const type = args.find((arg) => arg.startsWith("--type="))?.slice(7)
    if (type) {
      const sub = args.find((arg) => arg.startsWith("--utility-sub-type="))?.slice(19)
      return sub ? `${type} (${sub.replace(/\.mojom\./, " ").split(" ")[0]})` : type
    }
    return readFileSync(`/proc/${pid}/comm`, "utf8").trim()
  } catch {
    return "?"
  }
}

interface Memory {
  pss: number // KiB
  rss: number
  uss: number // private pages only: what other programs mapping the same libraries cannot lower
  processes: number
  byKind: Record<string, number> // PSS KiB
}

function treeMemory(root: number): Memory {
  const memory: Memory = { pss: 0, rss: 0, uss: 0, processes: 0, byKind: {} }
  for (const pid of processTree(root)) {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8")
      const field = (name: string) => Number(new RegExp(`^${name}:\\s+(\\d+)`, "m").exec(rollup)?.[1] ?? 0)
      const pss = field("Pss")
      memory.pss += pss
      memory.rss += field("Rss")
      memory.uss += field("Private_Clean") + field("Private_Dirty")
      memory.processes++
      const label = kind(pid)
      memory.byKind[label] = (memory.byKind[label] ?? 0) + pss
    } catch {
      // a process that ended meanwhile
    }
  }
  return memory
}

// Other programs' browser engines share library pages with the measured tree and lower its PSS:
// wait a while for them to end, and report how many there were.
function foreignEngines(ours: number[]): number {
  const own = new Set(ours)
  let count = 0
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry) || own.has(Number(entry))) continue
    try {
      if (/^(chromium|chrome|headless_shell|WebKit|corvane-desktop)/.test(readFileSync(`/proc/${entry}/comm`, "utf8"))) count++
    } catch {
      // gone meanwhile
    }
  }
  return count
}

async function quiet(): Promise<void> {
  const limit = Number(values["quiet-wait"]) * 1000
  for (let waited = 0; waited < limit && foreignEngines([]) > 0; waited += 1000) await sleep(1000)
}

async function stop(child: ChildProcess): Promise<void> {
  const tree = child.pid ? processTree(child.pid) : []
  const exited = new Promise<void>((done) => (child.exitCode !== null ? done() : child.once("exit", () => done())))
  child.kill("SIGTERM")
  await Promise.race([exited, sleep(5000)])
  for (const pid of tree) {
    try {
      process.kill(pid, "SIGKILL")
    } catch {
      // already gone
    }
  }
  await sleep(300)
}

// ---------------------------------------------------------------------------------------------
// One run of one program.

// "corvane" is this build; variants are other builds or settings of it, named on the command line.
type Program = string
interface Variant {
  exe: string
  env: Record<string, string>
}
const variants = new Map<string, Variant>([["corvane", { exe, env: {} }]])
for (const option of values.variant ?? []) {
  const [name, rest] = [option.slice(0, option.indexOf("=")), option.slice(option.indexOf("=") + 1)]
  const [path, ...pairs] = rest.split(",")
  variants.set(name, { exe: resolve(path), env: Object.fromEntries(pairs.map((pair) => [pair.slice(0, pair.indexOf("=")), pair.slice(pair.indexOf("=") + 1)])) })
}
const programs: Program[] = [...variants.keys(), "floor", "chromium"]
interface Sample {
  foreign: number // other programs' browser-engine processes while this run was measured
  window: number
  ready: number
  frame: number
  start: Memory
  visited: Memory
}
const samples: Record<Program, Sample[]> = Object.fromEntries(programs.map((program) => [program, []]))

// A line through the sidebar's sections: drawn only once the shell is.
const watchBox = { x: nav[0].x - 100, y: nav[1].y - 2, w: 200, h: 4 }
// A line across the top of the screen, where every program's window opens: changes once one is mapped.
const windowBox = { x: 0, y: 20, w: WIDTH, h: 2 }

function launch(program: Program, run: number): ChildProcess {
  const env: NodeJS.ProcessEnv = { ...process.env, DISPLAY: display }
  delete env.LOCALAPPDATA
  delete env.APPDATA
  delete env.WAYLAND_DISPLAY
  const variant = variants.get(program)
  if (variant || program === "floor") {
    const home = join(scratch, `home-${program}-${run}`)
    Object.assign(env, {
      HOME: home,
      XDG_DATA_HOME: join(home, "data"),
      XDG_CONFIG_HOME: join(home, "config"),
      XDG_CACHE_HOME: join(home, "cache"),
      GDK_BACKEND: "x11",
    })
    if (!variant) {
      // The page as in a browser, its stored session put into its storage before its script runs.
      const store = `localStorage.setItem("corvane.desktop.vault", ${JSON.stringify(JSON.stringify(vault))})`
      return spawn(floor, [site.url, store], { env, stdio: "ignore" })
    }
    mkdirSync(join(home, "data", "CorvaneDesktop"), { recursive: true })
    writeFileSync(join(home, "data", "CorvaneDesktop", "session_vault.json"), JSON.stringify(vault, null, 2))
    return spawn(variant.exe, [], { env: { ...env, ...variant.env }, stdio: "ignore" })
  }
  // A fresh profile that holds only the page's stored session.
  const profile = join(scratch, `profile-${run}`)
  mkdirSync(join(profile, "Default"), { recursive: true })
  cpSync(join(templateProfile, "Default", "Local Storage"), join(profile, "Default", "Local Storage"), { recursive: true })
  return spawn(
    chromiumPath,
    [
      `--user-data-dir=${profile}`,
      `--app=${site.url}`,
      `--window-position=0,0`,
      `--window-size=${WIDTH},${HEIGHT}`,
      "--disable-gpu",
      "--no-first-run",
      "--no-default-browser-check",
      "--no-sandbox", // as root; --test-type keeps its warning bar from covering the page
      "--test-type",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--password-store=basic",
    ],
    { env, stdio: "ignore" },
  )
}

// Watches a box of the screen: every change of its pixels, with the time.
function watchScreen(box: { x: number; y: number; w: number; h: number }) {
  const watcher = spawn(xprobe, ["watch", String(box.x), String(box.y), String(box.w), String(box.h), "5"], {
    env: { ...process.env, DISPLAY: display },
    stdio: ["pipe", "pipe", "inherit"],
  })
  started.push(watcher)
  const frames: { at: number; hash: string }[] = []
  createInterface({ input: watcher.stdout! }).on("line", (line) => {
    const [at, hash] = line.split(" ")
    frames.push({ at: Number(at), hash })
  })
  return { frames, stop: () => watcher.stdin!.end() }
}

async function measure(program: Program, run: number): Promise<Sample> {
  await quiet()
  const shellWatch = watchScreen(watchBox)
  const windowWatch = watchScreen(windowBox)
  const frames = shellWatch.frames
  await sleep(300)

  firstRequest = 0
  const start = Date.now()
  const child = launch(program, run)
  started.push(child)
  const deadline = start + 30_000
  while (!firstRequest && Date.now() < deadline) await sleep(2)
  if (!firstRequest) throw new Error(`${program} made no request within 30 s`)
  const ready = firstRequest - start

  await sleep(4000)
  const startMemory = treeMemory(child.pid!)
  const foreign = foreignEngines(processTree(child.pid!))
  const shell = frames.at(-1)?.hash
  const shown = frames.find((frame) => frame.hash === shell)
  const frame = shown ? shown.at - start : Number.NaN
  const mapped = windowWatch.frames.find((change) => change.at >= start)
  const window = mapped ? mapped.at - start : Number.NaN

  for (const button of [...nav.slice(1), nav[0]]) {
    spawnSync(xprobe, ["click", String(button.x), String(button.y)], { env: { ...process.env, DISPLAY: display } })
    await sleep(1500)
  }
  await sleep(2000)
  const visited = treeMemory(child.pid!)

  shellWatch.stop()
  windowWatch.stop()
  await stop(child)
  return { foreign, window, ready, frame, start: startMemory, visited }
}

try {
  for (let run = 0; run < runs; run++) {
    const order = programs.map((_, i) => programs[(i + run) % programs.length])
    for (const program of order) {
      const sample = await measure(program, run)
      samples[program].push(sample)
      log(
        `run ${run + 1} ${program.padEnd(8)} window ${sample.window} ms, ready ${sample.ready} ms, first frame ${sample.frame} ms, ` +
          `PSS ${mib(sample.start.pss)} MiB (after sections ${mib(sample.visited.pss)} MiB), ${sample.start.processes} processes`,
      )
    }
  }
} finally {
  proxy.close()
  await site.close()
}

// ---------------------------------------------------------------------------------------------
// Report.

function mib(kib: number): string {
  return (kib / 1024).toFixed(0)
}
function median(list: number[]): number {
  const sorted = list.filter((n) => !Number.isNaN(n)).sort((a, b) => a - b)
  if (sorted.length === 0) return Number.NaN
  const mid = sorted.length >> 1
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2
}
const figure = (program: Program, pick: (s: Sample) => number) => median(samples[program].map(pick))
const ratio = (pick: (s: Sample) => number) => figure("corvane", pick) / figure("chromium", pick)
const row = (label: string, pick: (s: Sample) => number, unit: (n: number) => string, goal?: number) => {
  const r = ratio(pick)
  const verdict = goal === undefined ? "" : r <= goal ? ` (goal ≤ ${goal}: met)` : ` (goal ≤ ${goal}: **missed** by ${(r - goal).toFixed(2)})`
  return `| ${label} | ${unit(figure("corvane", pick))} | ${unit(figure("chromium", pick))} | **${r.toFixed(2)}×**${verdict} |`
}
const ms = (n: number) => `${Math.round(n)} ms`
const mem = (n: number) => `${mib(n)} MiB`
const kinds = (program: Program, which: "start" | "visited") => {
  const names = new Set(samples[program].flatMap((s) => Object.keys(s[which].byKind)))
  return [...names]
    .map((name) => ({ name, pss: median(samples[program].map((s) => s[which].byKind[name] ?? 0)) }))
    .sort((a, b) => b.pss - a.pss)
    .map((entry) => `${entry.name} ${mib(entry.pss)}`)
    .join(", ")
}
const all = (program: Program, pick: (s: Sample) => number, unit: (n: number) => string) => samples[program].map((s) => unit(pick(s))).join(", ")
function variantTable(): string {
  if (variants.size < 2) return ""
  const cell = (name: string, pick: (s: Sample) => number, unit: (n: number) => string) =>
    `${unit(figure(name, pick))} (${(figure(name, pick) / figure("chromium", pick)).toFixed(2)}×)`
  const lines = [...variants].map(([name, variant]) => {
    const settings = Object.entries(variant.env).map(([key, value]) => `${key}=${value}`).join(" ")
    return `| ${name}${settings ? ` (${settings})` : ""} | ${cell(name, (s) => s.ready, ms)} | ${cell(name, (s) => s.frame, ms)} | ${cell(name, (s) => s.start.pss, mem)} | ${cell(name, (s) => s.visited.pss, mem)} | ${cell(name, (s) => s.visited.uss, mem)} |`
  })
  return `Builds and settings of the program measured in the same run (medians; in brackets, the ratio to Chromium's):

| Program | Ready | First frame | PSS after 4 s | PSS after every section | USS after every section |
|---|---|---|---|---|---|
${lines.join("\n")}
| chromium | ${ms(figure("chromium", (s) => s.ready))} | ${ms(figure("chromium", (s) => s.frame))} | ${mem(figure("chromium", (s) => s.start.pss))} | ${mem(figure("chromium", (s) => s.visited.pss))} | ${mem(figure("chromium", (s) => s.visited.uss))} |

`
}
// Against the engine's own floor: what is ours (Corvane ÷ floor) and what is WebKitGTK's (floor ÷ Chromium).
function floorTable(): string {
  const verdict = (r: number, goal?: number) =>
    goal === undefined ? "" : r <= goal ? ` (goal ≤ ${goal}: met)` : ` (goal ≤ ${goal}: **missed** by ${(r - goal).toFixed(2)})`
  const line = (label: string, pick: (s: Sample) => number, goal?: number) => {
    const [ours, base, chromium] = ["corvane", "floor", "chromium"].map((name) => figure(name, pick))
    return `| ${label} | ${ms(ours)} | ${ms(base)} | ${ms(chromium)} | **${(ours / base).toFixed(2)}×**${verdict(ours / base, goal)} | ${(base / chromium).toFixed(2)}× | ${(ours / chromium).toFixed(2)}× |`
  }
  const toWindow = figure("corvane", (s) => s.window) / figure("chromium", (s) => s.frame)
  return `Against the floor, in the same alternating run: the smallest WebKitGTK program (\`bench/startup/floor.c\`: an
undecorated window, one web view, \`GDK_GL=disable\`, the page over http, the session in its page storage).
Ready and the shell's first frame are as above; the window is the first frame of the program's window on the screen,
whatever it shows (the floor's and Chromium's are blank).

| Figure | Corvane | Floor | Chromium | Corvane ÷ floor | Floor ÷ Chromium | Corvane ÷ Chromium |
|---|---|---|---|---|---|---|
${line("Window on the screen", (s) => s.window)}
${line("Ready", (s) => s.ready, GOAL.readyFloor)}
${line("First frame of the shell", (s) => s.frame)}

Corvane's window, which shows the program from its first frame, came at **${toWindow.toFixed(2)}×** Chromium's first frame of
the page (goal ≤ ${GOAL.window}: ${toWindow <= GOAL.window ? "met" : "**missed**"}); the shell's first frame at
**${ratio((s) => s.frame).toFixed(2)}×** Chromium's (goal ≤ ${GOAL.frame}: ${ratio((s) => s.frame) <= GOAL.frame ? "met" : "**missed**"}).

`
}
const size = pageSize(pageDir)
const scriptMedian = median(scriptToFrame)
const webkit = spawnSync("pkg-config", ["--modversion", "webkit2gtk-4.1"], { encoding: "utf8" }).stdout.trim()
const chromiumVersion = spawnSync(chromiumPath, ["--version"], { encoding: "utf8" }).stdout.trim()

const report = `# Start-up and memory, side by side with Chromium

Measured by \`node --import tsx bench/startup/run.ts --runs ${runs}\` on ${new Date().toISOString().slice(0, 10)}: ${runs} runs of each
program, alternating, on one Xvfb display (${WIDTH}×${HEIGHT}, software rendering), 2 shared cores. Corvane Desktop is the release
build (WebKitGTK ${webkit}); Chromium (${chromiumVersion}) runs the same built page in app mode (\`--app=\`, fresh profile,
\`--disable-gpu\`). Both start signed in from a stored session (the vault file; the profile's page storage) and talk to the
same stand-in service through a recording proxy. Medians; ratios are Corvane ÷ Chromium.

| Figure | Corvane Desktop | Chromium --app | Ratio |
|---|---|---|---|
${row("Window on the screen, showing the program", (s) => s.window, ms)}
${row("Ready: start → page's first service request", (s) => s.ready, ms, GOAL.ready)}
${row("First frame of the shell on screen", (s) => s.frame, ms)}
${row("PSS, 4 s after ready", (s) => s.start.pss, mem, GOAL.pss)}
${row("RSS, 4 s after ready", (s) => s.start.rss, mem)}
${row("PSS after visiting every section", (s) => s.visited.pss, mem, GOAL.pss)}
${row("RSS after visiting every section", (s) => s.visited.rss, mem)}
${row("USS (private) after visiting every section", (s) => s.visited.uss, mem)}

${floorTable()}${variantTable()}Every run (Corvane / floor / Chromium):
- window: ${all("corvane", (s) => s.window, ms)} / ${all("floor", (s) => s.window, ms)} / ${all("chromium", (s) => s.window, ms)}
- ready: ${all("corvane", (s) => s.ready, ms)} / ${all("floor", (s) => s.ready, ms)} / ${all("chromium", (s) => s.ready, ms)}
- first frame: ${all("corvane", (s) => s.frame, ms)} / ${all("floor", (s) => s.frame, ms)} / ${all("chromium", (s) => s.frame, ms)}
- PSS after 4 s: ${all("corvane", (s) => s.start.pss, mem)} / ${all("floor", (s) => s.start.pss, mem)} / ${all("chromium", (s) => s.start.pss, mem)}
- PSS after every section: ${all("corvane", (s) => s.visited.pss, mem)} / ${all("floor", (s) => s.visited.pss, mem)} / ${all("chromium", (s) => s.visited.pss, mem)}
- other programs' browser-engine processes running meanwhile (they share library pages and lower PSS): ${all("corvane", (s) => s.foreign, String)} / ${all("floor", (s) => s.foreign, String)} / ${all("chromium", (s) => s.foreign, String)}

Where the memory is (median PSS in MiB by process, after every section):
${[...variants.keys(), "floor"].map((name) => `- ${name === "corvane" ? "Corvane Desktop" : name} (${median(samples[name].map((s) => s.visited.processes))} processes): ${kinds(name, "visited")}`).join("\n")}
- Chromium (${median(samples.chromium.map((s) => s.visited.processes))} processes): ${kinds("chromium", "visited")}

The page itself (headless Chromium, signed in from storage, 7 loads): its script, from the moment it can run (document
parsed, file in) to its first frame laid out, median **${scriptMedian.toFixed(1)} ms** (${scriptToFrame.map((n) => n.toFixed(1)).join(", ")};
goal ≤ ${GOAL.script} ms: ${scriptMedian <= GOAL.script ? "met" : "**missed**"}); to the browser's next frame after it, median
${median(scriptToNextFrame).toFixed(1)} ms. Script and style after Brotli: **${(size.total / 1024).toFixed(1)} KB** (goal ≤ 60 KB:
${size.total <= GOAL.brotli ? "met" : "**missed**"}), ${size.files.filter((f: { name: string }) => /\.js$/.test(f.name)).length} script files.
`

mkdirSync(dirname(values.out!), { recursive: true })
const previous = existsSync(values.out!) ? readFileSync(values.out!, "utf8") : ""
const kept = previous.includes("\n## What each change bought") ? previous.slice(previous.indexOf("\n## What each change bought")) : ""
writeFileSync(values.out!, report + kept)
log(`\n${report}\n-> ${values.out}`)
// The service and the display would keep this process alive.
process.exit(0)
