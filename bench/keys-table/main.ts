// Shows the real Keys tab, or a plain-DOM table of the same rows, for one app holding many keys, and
// reports how long it took until the frame after layout. One variant per page load.
import "../../page/theme/index.css"
import { h, render } from "preact"
import { initialGenerateForm } from "../../page/workspace/keys"
import { KeysTab } from "../../page/workspace/KeysTab"
import type { AppRecord, KeyRecord } from "../../page/workspace/model"
import { buildBaselineTable } from "./baseline"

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

// total: from the render call to the first frame with rows laid out; all: until every row is in.
async function measure(show: () => void, count: number): Promise<{ total: number; script: number; all: number }> {
  const root = document.getElementById("root")!
  await nextFrame()
  const start = performance.now()
  show()
  const script = performance.now() - start
  void root.offsetHeight // style and layout now, inside the measured span
  await nextFrame()
  const total = performance.now() - start
  while (root.querySelectorAll("tbody tr").length < count) await nextFrame()
  return { total, script, all: performance.now() - start }
}

const noop = () => {}

declare global {
  interface Window {
    runBench(variant: "preact" | "baseline", count: number): Promise<{ total: number; script: number; all: number; rows: number }>
    typeInNote(): Promise<{ script: number; total: number }>
  }
}

let setField: ((field: "note", value: string) => void) | undefined

window.runBench = async (variant, count) => {
  const keys = makeKeys(count)
  const root = document.getElementById("root")!
  const result = await measure(() => {
    if (variant === "baseline") {
      root.appendChild(buildBaselineTable(keys, app.use_case))
      return
    }
    let form = { ...initialGenerateForm, prefix: "W" }
    const draw = () =>
      render(h(KeysTab, { app, keys, form, onField: setField!, busy: false, onGenerate: noop, onKeyAction: noop }), root)
    setField = (field, value) => {
      form = { ...form, [field]: value }
      draw()
    }
    draw()
  }, count)
  return { ...result, rows: root.querySelectorAll("tbody tr").length }
}

// With the table shown, one keystroke in the Note field: the table must not be redrawn.
window.typeInNote = async () => {
  await nextFrame()
  const start = performance.now()
  setField!("note", "x")
  const script = performance.now() - start
  void document.getElementById("root")!.offsetHeight
  await nextFrame()
  return { script, total: performance.now() - start }
}
