import { cleanup, render, screen, within } from "@testing-library/preact"
import userEvent from "@testing-library/user-event"
import { useState } from "preact/hooks"
import { afterEach, describe, expect, it, vi } from "vitest"
import { initialGenerateForm, type GenerateForm } from "./keys"
import { KeysTab } from "./KeysTab"
import type { AppRecord, KeyRecord } from "./model"

afterEach(cleanup)

const owner: AppRecord = { id: "app_1", use_case: "website", is_owner: true }
const viewer: AppRecord = { id: "app_1", use_case: "website", access_role: "viewer" }
const keys: KeyRecord[] = [
  { id: "k1", key: "W-AAAA", note: "beta", first_hwid: "hw-1", created_at: "2026-01-02" },
  { id: "k2", key: "W-BBBB", paused: true },
  { id: "k3", key: "W-CCCC", revoked: true },
]

function Harness(props: { app: AppRecord; keys?: KeyRecord[]; busy?: boolean; onGenerate?: (form: GenerateForm) => void; onKeyAction?: () => void }) {
  const [form, setForm] = useState<GenerateForm>({ ...initialGenerateForm, prefix: "W" })
  return (
    <KeysTab
      app={props.app}
      keys={props.keys ?? keys}
      form={form}
      onField={(field, value) => setForm((f) => ({ ...f, [field]: value }))}
      busy={props.busy ?? false}
      onGenerate={() => props.onGenerate?.(form)}
      onKeyAction={props.onKeyAction ?? (() => {})}
    />
  )
}

function row(keyText: string) {
  return within(screen.getByText(keyText).closest("tr")!)
}

describe("keys table", () => {
  it("shows each key's status, activations and actions, and sends the pressed key", async () => {
    const onKeyAction = vi.fn()
    render(<Harness app={owner} onKeyAction={onKeyAction} />)
    expect(row("W-AAAA").getByText("Active")).toBeTruthy()
    expect(row("W-AAAA").getByText("beta")).toBeTruthy()
    expect(row("W-AAAA").getByText("HWID: hw-1")).toBeTruthy()
    expect(row("W-AAAA").getByText("IP: —")).toBeTruthy()
    expect(row("W-BBBB").getByText("Paused")).toBeTruthy()
    expect(row("W-CCCC").getAllByRole("button").map((b) => b.textContent)).toEqual(["Reset HWID", "Reset IP"])
    expect(screen.getByRole("table", { name: "Recent keys" }).getAttribute("aria-rowcount")).toBe("4")
    expect(screen.getAllByRole("columnheader").map((th) => th.textContent)).toEqual(["Key", "Status", "Activations", "Created", "Actions"])

    // Each action names its key, so a list of buttons read out of context still says which key it acts on.
    await userEvent.click(screen.getByRole("button", { name: "Resume W-BBBB" }))
    expect(onKeyAction).toHaveBeenCalledWith(keys[1], "resume")
    expect(row("W-BBBB").getByRole("button", { name: "Resume W-BBBB" }).textContent).toBe("Resume")
  })

  it("tells non-admins that key actions need admin access", () => {
    render(<Harness app={viewer} />)
    expect(screen.queryByRole("button", { name: /Revoke/ })).toBeNull()
    expect(screen.getAllByText("Admin access required for key actions.")).toHaveLength(3)
  })

  it("puts only the rows near the window into the document, however many keys there are", () => {
    const many: KeyRecord[] = Array.from({ length: 20_000 }, (_, i) => ({ id: `k${i}`, key: `KEY-${i}` }))
    const { container } = render(<Harness app={owner} keys={many} />)
    expect(container.querySelectorAll("tbody tr[aria-rowindex]").length).toBeLessThan(20)
    expect(screen.getByRole("table", { name: "Recent keys" }).getAttribute("aria-rowcount")).toBe("20001")
    expect(screen.getByText("20,000 keys")).toBeTruthy()
  })

  it("searches key text, note, hardware id and IP, with the count of matches", async () => {
    const many: KeyRecord[] = [
      ...keys,
      { id: "k4", key: "W-DDDD", first_ip: "10.0.0.7" },
      ...Array.from({ length: 5000 }, (_, i) => ({ id: `x${i}`, key: `X-${i}` })),
    ]
    render(<Harness app={owner} keys={many} />)
    const search = screen.getByRole("searchbox", { name: "Search keys" })
    const count = document.getElementById(search.getAttribute("aria-describedby")!)!
    expect(count.textContent).toBe("5,004 keys")

    for (const [query, found] of [
      ["w-cc", ["W-CCCC"]], // key text, any case
      ["BETA", ["W-AAAA"]], // note
      ["hw-1", ["W-AAAA"]], // hardware id
      ["10.0.0", ["W-DDDD"]], // IP
      ["X-4999", ["X-4999"]], // a key far below the first screenful
    ] as const) {
      await userEvent.clear(search)
      await userEvent.type(search, query)
      expect(screen.getAllByText(/^(W|X)-/).map((cell) => cell.textContent)).toEqual(found)
      expect(count.textContent).toBe("1 of 5,004 keys matches")
    }

    await userEvent.type(search, "(")
    expect(count.textContent).toBe("0 of 5,004 keys match")
    expect(screen.getByText("No keys match the search.").getAttribute("colspan")).toBe("5")
  })

  it("keeps the search, and shows the changes, when the list is reloaded after a key action", async () => {
    const many: KeyRecord[] = Array.from({ length: 300 }, (_, i) => ({ id: `k${i}`, key: `KEY-${i}`, note: i % 2 ? "odd" : "even" }))
    const props = { app: owner, form: initialGenerateForm, onField: () => {}, busy: false, onGenerate: () => {}, onKeyAction: () => {} }
    const view = render(<KeysTab {...props} keys={many} />)
    await userEvent.type(screen.getByRole("searchbox", { name: "Search keys" }), "odd")
    const reloaded = many.map((key) => ({ ...key }))
    reloaded[3] = { ...reloaded[3], revoked: true }
    view.rerender(<KeysTab {...props} keys={reloaded} />)
    expect((screen.getByRole("searchbox", { name: "Search keys" }) as HTMLInputElement).value).toBe("odd")
    expect(screen.getByText("150 of 300 keys match")).toBeTruthy()
    expect(row("KEY-3").getByText("Revoked")).toBeTruthy()
    expect(row("KEY-5").getByText("Active")).toBeTruthy()
    expect(screen.queryByText("KEY-4")).toBeNull()
  })

  it("reads No keys yet across the table when there are none", () => {
    render(<Harness app={owner} keys={[]} />)
    expect(screen.getByText("No keys yet").getAttribute("colspan")).toBe("5")
  })
})

describe("generation form", () => {
  it("is disabled for users who may not edit the app, with the admin note", () => {
    render(<Harness app={viewer} />)
    for (const label of ["Quantity", "Prefix", "Duration (days)", "Max activations", "Note"]) {
      expect((screen.getByLabelText(label) as HTMLInputElement).disabled).toBe(true)
    }
    expect((screen.getByRole("button", { name: "Generate keys" }) as HTMLButtonElement).disabled).toBe(true)
    expect(screen.getByText("Only admins and owners can pause, revoke, or reset key activations after creation.")).toBeTruthy()
  })

  it("upper-cases the prefix and refuses numbers out of range", async () => {
    const onGenerate = vi.fn()
    render(<Harness app={owner} onGenerate={onGenerate} />)
    const prefix = screen.getByLabelText("Prefix") as HTMLInputElement
    await userEvent.clear(prefix)
    await userEvent.type(prefix, "beta")
    expect(prefix.value).toBe("BETA")

    const quantity = screen.getByLabelText("Quantity")
    await userEvent.clear(quantity)
    await userEvent.type(quantity, "201")
    expect(quantity.getAttribute("aria-invalid")).toBe("true")
    expect(screen.getByText("Whole number, 1 to 200.")).toBeTruthy()
    await userEvent.click(screen.getByRole("button", { name: "Generate keys" }))
    expect(onGenerate).not.toHaveBeenCalled()

    await userEvent.clear(quantity)
    expect(quantity.getAttribute("aria-invalid")).toBeNull() // empty is allowed
    await userEvent.type(quantity, "20")
    await userEvent.click(screen.getByRole("button", { name: "Generate keys" }))
    expect(onGenerate).toHaveBeenCalledWith(expect.objectContaining({ quantity: "20", prefix: "BETA" }))
  })

  it("keeps an invalid field's name its label and links the hint as its description", async () => {
    render(<Harness app={owner} />)
    const quantity = screen.getByRole("textbox", { name: "Quantity" })
    await userEvent.clear(quantity)
    await userEvent.type(quantity, "0")
    // Found by its label alone while the hint shows.
    expect(screen.getByRole("textbox", { name: "Quantity" })).toBe(quantity)
    expect(quantity.getAttribute("aria-invalid")).toBe("true")
    const hint = document.getElementById(quantity.getAttribute("aria-describedby") ?? "")
    expect(hint?.textContent).toBe("Whole number, 1 to 200.")
    expect(hint?.closest("label")).toBeNull()
  })

  it("shows the busy label while busy", () => {
    render(<Harness app={owner} busy />)
    const button = screen.getByRole("button", { name: "Generating…" }) as HTMLButtonElement
    expect(button.disabled).toBe(true)
  })
})
