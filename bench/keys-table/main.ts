// Shows the real Keys tab for one app holding many keys and times what a user waits for: the tab
// appearing, a keystroke in the Note field, and the redraw after a key action's reload. One
// measurement series per page load; the keys are made before any timing starts.
import "../../page/theme/index.css"
import { h, render } from "preact"
import { initialGenerateForm, type GenerateForm } from "../../page/workspace/apps/keys"
import { KeysTab } from "../../page/workspace/apps/KeysTab"
import type { AppRecord, KeyRecord } from "../../page/workspace/apps/model"

export const app: AppRecord = { id: "app_bench", name: "Bench", use_case: "website", is_owner: true, key_prefix: "W" }

// A realistic mix: some notes, some activations, some paused and revoked keys.
export function makeKeys(count: number): KeyRecord[] {
  const keys: KeyRecord[] = []
  for (let i = 0; i < count; i++) {
    const code = i.toString(36).toUpperCase().padStart(4, "0")
    keys.push({
      id: `key_${i}`,
      key: `W-${code}-9W26-66J5-X9TS`,
      note: i % 3 === 0 ? `Launch wave ${i % 17}` : undefined,
      revoked: i % 11 === 0,
      paused: i % 7 === 0,
      first_hwid: i % 2 === 0 ? `hw-${i}` : undefined,
      first_ip: i % 2 === 0 ? `10.0.${i % 256}.${(i * 7) % 256}` : undefined,
      created_at: "2026-12-15T12:07:43Z",
    })
  }
  return keys
}

function nextFrame(): Promise<void> {
  return new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)))
}

// From the call to the first frame after style and layout.
async function timed(work: () => void): Promise<number> {
  await nextFrame()
  const start = performance.now()
  work()
  void document.getElementById("root")!.offsetHeight
  await nextFrame()
  return performance.now() - start
}

declare global {
  interface Window {
    makeBenchKeys(count: number): void
    showTab(): Promise<{ ms: number; rows: number; drawn: number }>
    typeInNote(): Promise<number>
    reloadAfterAction(): Promise<number>
  }
}

let keys: KeyRecord[] = []
let form: GenerateForm = { ...initialGenerateForm, prefix: "W" }
const noop = () => {}
const onField = (field: keyof GenerateForm, value: string) => {
  form = { ...form, [field]: value }
  draw()
}
function draw() {
  render(h(KeysTab, { app, keys, form, onField, busy: false, onGenerate: noop, onKeyAction: noop }), document.getElementById("root")!)
}

window.makeBenchKeys = (count) => {
  keys = makeKeys(count)
}

window.showTab = async () => {
  const ms = await timed(draw)
  const table = document.querySelector("table")!
  return { ms, rows: Number(table.getAttribute("aria-rowcount")) - 1, drawn: table.querySelectorAll("tbody tr[aria-rowindex]").length }
}

// With the tab shown, one keystroke in the Note field.
window.typeInNote = () => timed(() => onField("note", `${form.note}x`))

// A reload after pausing one key: the service's list again, as new records, one of them changed.
window.reloadAfterAction = async () => {
  const reloaded = keys.map((key) => ({ ...key }))
  reloaded[1] = { ...reloaded[1], paused: true }
  return timed(() => {
    keys = reloaded
    draw()
  })
}
