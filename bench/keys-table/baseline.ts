// The same rows built with plain DOM calls: what the Keys tab's table costs without a framework.
import type { KeyRecord } from "../../page/workspace/model"

function el(tag: string, className?: string, text?: string): HTMLElement {
  const node = document.createElement(tag)
  if (className) node.className = className
  if (text !== undefined) node.textContent = text
  return node
}

function orDash(value: string | undefined): string {
  return value === undefined || value === "" ? "—" : value
}

export function buildBaselineTable(keys: KeyRecord[], useCase: string | undefined): HTMLElement {
  const wrap = el("div", "table-wrap key-table-wrap")
  const table = el("table")
  const head = el("thead")
  const headRow = el("tr")
  for (const title of ["Key", "Status", "Activations", "Created", "Actions"]) headRow.appendChild(el("th", undefined, title))
  head.appendChild(headRow)
  table.appendChild(head)
  const body = el("tbody")
  keys.forEach((key, row) => {
    const tr = el("tr")
    const keyCell = el("td")
    keyCell.appendChild(el("code", "mono key-text", key.key))
    if (key.note) keyCell.appendChild(el("div", "muted small", key.note))
    const statusCell = el("td")
    const [label, tone] = key.revoked ? ["Revoked", "error"] : key.paused ? ["Paused", "warn"] : ["Active", "ok"]
    statusCell.appendChild(el("span", `pill ${tone}`, label))
    const activations = el("td", "small")
    activations.appendChild(el("div", undefined, `HWID: ${orDash(key.first_hwid)}`))
    activations.appendChild(el("div", undefined, `IP: ${orDash(key.first_ip)}`))
    const created = el("td", undefined, orDash(key.created_at))
    const actions = el("td")
    const grid = el("div", "key-actions-grid")
    const buttons: [string, string, boolean][] = []
    if (!key.revoked) buttons.push(["revoke", "Revoke", true])
    if (!key.revoked && !key.paused) buttons.push(["pause", "Pause", false])
    if (key.paused && !key.revoked) buttons.push(["resume", "Resume", false])
    buttons.push(["reset-hwid", "Reset HWID", false])
    if (useCase === "website") buttons.push(["reset-ip", "Reset IP", false])
    for (const [action, text, danger] of buttons) {
      const button = el("button", danger ? "secondary-button slim danger-outline" : "secondary-button slim", text) as HTMLButtonElement
      button.type = "button"
      button.dataset.row = String(row)
      button.dataset.action = action
      grid.appendChild(button)
    }
    actions.appendChild(grid)
    tr.append(keyCell, statusCell, activations, created, actions)
    body.appendChild(tr)
  })
  table.appendChild(body)
  wrap.appendChild(table)
  return wrap
}
