// The sections across apps (Customers, Orders, Team) for many apps of many orders each, and one
// app's Keys tab with as many keys, each from the request to the frame that shows it. The service
// is answered in the page from records made before any timing; each answer is parsed as the real
// one would be.
import "../../page/theme/index.css"
import { h, render, type ComponentType } from "preact"
import { CustomersView } from "../../page/across/CustomersView"
import { OrdersView } from "../../page/across/OrdersView"
import { TeamView } from "../../page/across/TeamView"
import type { SectionProps } from "../../page/foundation/views"
import { initialGenerateForm } from "../../page/workspace/apps/keys"
import { listKeys } from "../../page/workspace/apps/api"
import { KeysTab } from "../../page/workspace/apps/KeysTab"
import { app, makeKeys } from "../keys-table/main"

const answers = new Map<string, string>()

// One app's workspace-ops record: its orders (a third paid with a key, a third pending, a third
// failed, 400 buyers), 100 tickets and a team of five.
function workspaceOf(index: number, orders: number) {
  const id = `app_${index}`
  const day = Date.UTC(2026, 0, 1)
  return {
    app: { id, name: `App ${index}`, is_owner: true },
    storefront: {
      orders: Array.from({ length: orders }, (_, i) => ({
        id: `ord_${index}_${i}`,
        created_at: new Date(day + (orders - i) * 3_600_000 + index * 60_000).toISOString(),
        customer_name: `Customer ${i % 400}`,
        customer_email: `buyer${i % 400}@example.test`,
        product: { name: "Pro", code: "pro" },
        provider: "stripe",
        status: ["paid", "pending", "failed"][i % 3],
        final_amount_usd: "9.00",
        invoice_number: `INV-${index}-${i}`,
        license_key: i % 3 === 0 ? `K${index}-${i}-9W26-66J5` : "",
      })),
      fraud_queue: [],
    },
    portal: { tickets: Array.from({ length: 100 }, (_, i) => ({ id: `t${i}`, customer_email: `buyer${i}@example.test`, status: i % 2 ? "open" : "resolved" })) },
    team: {
      members: Array.from({ length: 5 }, (_, i) => ({ id: `m${i}`, email: `mate${i}@example.test`, display_name: `Mate ${i}`, role: i ? "editor" : "owner", role_label: i ? "Editor" : "Owner" })),
      activity_by_teammate: [{ actor_email: "mate1@example.test", last_seen_at: "2026-12-01T00:00:00Z" }],
    },
  }
}

window.fetch = async (input: RequestInfo | URL) => {
  const path = new URL(String(input)).pathname.replace("/api/dashboard/v1", "")
  const body = answers.get(path)
  return new Response(body ?? '{"message":"Not found."}', { status: body ? 200 : 404, headers: { "Content-Type": "application/json" } })
}

declare global {
  interface Window {
    makeService(apps: number, perApp: number): void
    showKeys(): Promise<number>
    showSection(name: string): Promise<{ first: number; ms: number; longest: number; rows: number }>
  }
}

window.makeService = (apps, perApp) => {
  answers.clear()
  const records = Array.from({ length: apps }, (_, index) => workspaceOf(index, perApp))
  answers.set("/apps", JSON.stringify({ apps: records.map((record) => record.app) }))
  for (const record of records) answers.set(`/apps/${record.app.id}/workspace-ops`, JSON.stringify(record))
  answers.set(`/apps/${app.id}/keys`, JSON.stringify({ keys: makeKeys(perApp) }))
}

const root = () => document.getElementById("root")!
const frame = () => new Promise<void>((done) => requestAnimationFrame(() => setTimeout(done, 0)))

// The Keys tab as the apps view shows it: the keys list asked for, then the tab drawn.
window.showKeys = async () => {
  await frame()
  const start = performance.now()
  const keys = await listKeys("t", app.id)
  const form = { ...initialGenerateForm, prefix: "W" }
  render(h(KeysTab, { app, keys, form, onField() {}, busy: false, onGenerate() {}, onKeyAction() {} }), root())
  void root().offsetHeight
  await frame()
  return performance.now() - start
}

const sections: Record<string, ComponentType<SectionProps>> = { customers: CustomersView, orders: OrdersView, team: TeamView }

// From the section's first draw: the first frame that shows rows, the first frame that shows every
// app's rows, and the longest wait between two frames on the way (how long the window froze).
window.showSection = async (name) => {
  await frame()
  const start = performance.now()
  render(h(sections[name], { token: "t", refreshToken: 0, setMessage() {} }), root())
  let first = 0
  let last = start
  let longest = 0
  for (;;) {
    await frame()
    const now = performance.now()
    longest = Math.max(longest, now - last)
    last = now
    const table = root().querySelector("table")
    const drawn = table?.querySelector("tbody tr[data-index]")
    if (drawn && !first) first = now - start
    if (drawn && !root().textContent!.includes("Loading")) {
      return { first, ms: now - start, longest, rows: Number(table!.getAttribute("aria-rowcount")) - 1 }
    }
  }
}
