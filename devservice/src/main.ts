// Starts the stand-in service on 127.0.0.1: `npm start -w devservice -- --help` lists the flags.
import { existsSync, readFileSync } from "node:fs"
import type { AddressInfo } from "node:net"
import { dirname, join, resolve } from "node:path"
import { fileURLToPath } from "node:url"
import { parseArgs } from "node:util"
import { API_BASE, createApp, DEV_BASE, type Faults } from "./app.ts"
import { createDesktopFeed } from "./areas/desktop-feed.ts"
import { configureAlertPost, defaultDeliverySettings } from "./areas/integrations-delivery.ts"
import { readStateFile, StateFileError, writeFileAtomic } from "./state-file.ts"
import { Store, type Fixture } from "./store.ts"

const here = dirname(fileURLToPath(import.meta.url))

const usage = `Corvane dev service (a local stand-in for the Corvane service)

  --port N              port on 127.0.0.1 (default 8787; 0 picks a free one)
  --host 127.0.0.1      the only address it binds; other values are refused
  --data FILE           keep the state in FILE: restored at start, saved after every change
  --fixture FILE        seed data when no --data file exists (default fixtures/demo.json)
  --demo-password TEXT  password of the seeded accounts (default $CORVANE_DEMO_PASSWORD or "corvane-demo")
  --tls-cert FILE       serve HTTPS with this certificate (PEM) ...
  --tls-key FILE        ... and this private key (PEM)
  --slow MS             delay every API answer by MS milliseconds
  --fail PREFIX         answer 503 to API paths starting with PREFIX ("/" fails every call)
  --desktop-feed-dir D  folder of the desktop release feed served under /api/desktop/
  --webhook-secret K    key of the alert webhooks' X-Corvane-Signature (default $CORVANE_WEBHOOK_SECRET,
                        else a random key for this run)
  --discord-api-base U  where Discord webhook addresses are sent (default https://discord.com)
  --telegram-api-base U where Telegram bot messages are sent (default https://api.telegram.org)
  --alert-timeout-ms MS time limit of one alert delivery attempt (default 5000)
  --allow-local-receivers
                        let alerts reach this computer and private networks (loopback, 10.x, 192.168.x,
                        link-local…); refused otherwise. Also CORVANE_ALLOW_LOCAL_RECEIVERS=1
  --quiet               print only the start banner and the e-mails
  --help                this text`

function parse() {
  const { values } = parseArgs({
    options: {
      port: { type: "string", default: "8787" },
      host: { type: "string", default: "127.0.0.1" },
      data: { type: "string" },
      fixture: { type: "string", default: join(here, "..", "fixtures", "demo.json") },
      "demo-password": { type: "string", default: process.env.CORVANE_DEMO_PASSWORD || "corvane-demo" },
      "tls-cert": { type: "string" },
      "tls-key": { type: "string" },
      slow: { type: "string", default: "0" },
      fail: { type: "string", default: "" },
      "desktop-feed-dir": { type: "string" },
      "webhook-secret": { type: "string", default: process.env.CORVANE_WEBHOOK_SECRET || "" },
      "discord-api-base": { type: "string", default: defaultDeliverySettings().discordBase },
      "telegram-api-base": { type: "string", default: defaultDeliverySettings().telegramBase },
      "alert-timeout-ms": { type: "string", default: "5000" },
      "allow-local-receivers": { type: "boolean", default: process.env.CORVANE_ALLOW_LOCAL_RECEIVERS === "1" },
      quiet: { type: "boolean", default: false },
      help: { type: "boolean", default: false },
    },
    strict: true,
  })
  return values
}

function fail(message: string): never {
  console.error(`devservice: ${message}`)
  process.exit(2)
}

function saveState(file: string, store: Store): void {
  writeFileAtomic(file, JSON.stringify(store.snapshot(), null, 2))
}

async function main(): Promise<void> {
  let flags: ReturnType<typeof parse>
  try {
    flags = parse()
  } catch (error) {
    fail(`${(error as Error).message}\n\n${usage}`)
  }
  if (flags.help) {
    console.log(usage)
    return
  }
  if (flags.host !== "127.0.0.1") fail("it binds 127.0.0.1 only (it is a development stand-in, not a server)")
  const port = Number(flags.port)
  if (!Number.isInteger(port) || port < 0 || port > 65535) fail(`--port must be a port number, not ${flags.port}`)
  const slowMs = Number(flags.slow)
  if (!Number.isInteger(slowMs) || slowMs < 0) fail(`--slow must be a whole number of milliseconds`)
  if (Boolean(flags["tls-cert"]) !== Boolean(flags["tls-key"])) fail("--tls-cert and --tls-key go together")
  for (const flag of ["discord-api-base", "telegram-api-base"] as const) {
    if (!/^https?:\/\/[^\s/]+(\/[^\s]*)?$/.test(flags[flag])) fail(`--${flag} must be an http:// or https:// address`)
  }
  const alertTimeoutMs = Number(flags["alert-timeout-ms"])
  if (!Number.isInteger(alertTimeoutMs) || alertTimeoutMs < 100) fail("--alert-timeout-ms must be a whole number of milliseconds, at least 100")

  const quiet = flags.quiet
  const log = (line: string) => {
    if (!quiet || line.startsWith("[mail]")) console.log(line)
  }
  const dataFile = flags.data ? resolve(flags.data) : undefined
  const password = flags["demo-password"]
  let store: Store
  if (dataFile && existsSync(dataFile)) {
    try {
      store = readStateFile(dataFile, { log })
    } catch (error) {
      if (error instanceof StateFileError) fail(error.message)
      throw error
    }
    log(`restored state from ${dataFile}`)
  } else {
    const fixture = JSON.parse(readFileSync(flags.fixture, "utf8")) as Fixture
    store = Store.seed(fixture, password, { log })
  }
  configureAlertPost(store, {
    ...(flags["webhook-secret"] ? { webhookSecret: flags["webhook-secret"] } : {}),
    discordBase: flags["discord-api-base"],
    telegramBase: flags["telegram-api-base"],
    timeoutMs: alertTimeoutMs,
    allowLocalReceivers: flags["allow-local-receivers"],
    log,
  })
  const save = dataFile ? () => saveState(dataFile, store) : undefined
  save?.()

  const faults: Faults = { slowMs, fail: flags.fail }
  const tls = flags["tls-cert"]
    ? { cert: readFileSync(flags["tls-cert"]), key: readFileSync(flags["tls-key"]!) }
    : undefined
  const server = createApp(store, {
    log,
    faults,
    tls,
    onChange: save,
    desktopFeed: createDesktopFeed({ dir: flags["desktop-feed-dir"], log }),
  })
  server.listen(port, "127.0.0.1", () => {
    const { port: bound } = server.address() as AddressInfo
    const origin = `${tls ? "https" : "http"}://127.0.0.1:${bound}`
    console.log(`Corvane dev service listening on ${origin}`)
    console.log(`  API:      ${origin}${API_BASE}`)
    console.log(`  mailbox:  ${origin}${DEV_BASE}/mailbox?email=ADDRESS`)
    console.log(`  demo account: demo@corvane.test (user name "demo"), password "${password}"`)
    console.log(`  teammate:     teammate@corvane.test (user name "teammate"), same password; shares Orbit Web Console with demo`)
    if (dataFile) console.log(`  state file: ${dataFile}`)
    console.log(`  alerts outbox: ${origin}${DEV_BASE}/alerts/outbox (webhook signing key ${flags["webhook-secret"] ? "from the setting" : "random for this run; set --webhook-secret to verify"})`)
    if (flags["allow-local-receivers"]) console.log("  alerts may reach this computer and private networks (--allow-local-receivers)")
    if (slowMs || flags.fail) console.log(`  faults: slow ${slowMs} ms, failing "${flags.fail}"`)
  })
  const stop = () => {
    save?.()
    server.close()
    server.closeAllConnections()
    process.exit(0)
  }
  process.on("SIGINT", stop)
  process.on("SIGTERM", stop)
}

await main()
