import { cleanup, render, screen, waitFor, within } from "@testing-library/preact"
import userEvent from "@testing-library/user-event"
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest"
import { serviceOrigin } from "../../foundation/api"
import type { WorkspaceOps } from "../../foundation/views"
import { held, startFakeService, type FakeService, type Recorded } from "../../test/fakeService"
import { typedBeforeEffects } from "../../test/firstFrame"
import { expectFilterCases, filterTable } from "../../test/tableFilter"
import { PortalTab } from "./PortalTab"

let service: FakeService
beforeEach(async () => {
  localStorage.clear()
  service = await startFakeService()
})
afterEach(async () => {
  cleanup()
  vi.restoreAllMocks()
  await service.close()
})

const manager = { is_owner: false, permissions: { manage_portal: true, manage_support: true } }
const viewer = { is_owner: false, permissions: { view_support: true }, can_support: false }

const settings = {
  enabled: true, brand_name: "Nebula ", hero_title: "Welcome", hero_text: "Copy", support_email: "help@nebula.example",
  logo_url: "", accent_color: "", device_trust_enabled: false, passkeys_enabled: true, sso_enabled: false, custom_domain: "", slug: "nebula",
}
const stuck = {
  id: "t1", subject: "Key stuck", customer_name: "Pat", customer_email: "pat@example.test", updated_at: "2026-12-02T10:05:00Z",
  status: "open", priority: "high",
  messages: [
    { id: "m1", author_type: "customer", created_at: "2026-12-02T09:40:00Z", body: "Help" },
    { id: "m2", author_type: "agent", created_at: "2026-12-02T10:05:00Z", body: "On it" },
  ],
}
const bare = { id: "t2", messages: [] }

function workspace(app: object = manager, portal: object = {}): WorkspaceOps {
  return {
    app: app as WorkspaceOps["app"],
    portal: { ...settings, ticket_count: 2, public_url: "", url: "/portal/nebula", store_url: "/store/nebula", tickets: [stuck, bare], ...portal },
  }
}

function show(props: Partial<Parameters<typeof PortalTab>[0]> = {}) {
  const setMessage = vi.fn()
  const reload = vi.fn(async () => {})
  const refreshWorkspace = vi.fn(async () => {})
  const all = { token: "t", appId: "app_1", keys: [], workspace: workspace(), setMessage, reload, refreshWorkspace, ...props }
  const view = render(<PortalTab {...all} />)
  return { ...view, setMessage, reload, refreshWorkspace, rerenderWith: (next: Partial<typeof all>) => view.rerender(<PortalTab {...all} {...next} />) }
}

const bodyOf = (request: Recorded) => JSON.parse(request.body)
const posts = () => service.requests.filter((request) => request.method === "POST")
const ticketRow = (title: string) => screen.getByText(title).closest("tr") as HTMLElement

describe("portal card", () => {
  it("opens the portal's path on the service when there is no public address, and the store", async () => {
    const open = vi.spyOn(window, "open").mockReturnValue(null)
    show()
    const user = userEvent.setup()
    expect(within(screen.getByRole("region", { name: "Customer-facing portal" })).getByText("2 tickets")).toBeTruthy()
    expect(screen.getByText("Portal live").className).toBe("pill ok")
    await user.click(screen.getByRole("button", { name: "Open portal" }))
    await user.click(screen.getByRole("button", { name: "Open store" }))
    expect(open.mock.calls.map((call) => call[0])).toEqual([`${serviceOrigin}/portal/nebula`, `${serviceOrigin}/store/nebula`])
  })

  it("with no addresses opens nothing, and copying puts the service origin alone on the clipboard", async () => {
    const open = vi.spyOn(window, "open").mockReturnValue(null)
    const { setMessage } = show({ workspace: workspace(manager, { url: "", store_url: "", enabled: false, ticket_count: undefined }) })
    const user = userEvent.setup()
    const writeText = vi.spyOn(navigator.clipboard, "writeText")
    expect(screen.getByText("0 tickets")).toBeTruthy()
    expect(screen.getByText("Portal disabled").className).toBe("pill warn")
    await user.click(screen.getByRole("button", { name: "Open portal" }))
    expect(open).not.toHaveBeenCalled()
    await user.click(screen.getByRole("button", { name: "Copy portal URL" }))
    expect(writeText).toHaveBeenLastCalledWith(serviceOrigin)
    expect(setMessage).toHaveBeenLastCalledWith({ tone: "ok", text: "Portal URL copied." })
  })

  it("copies an absolute public address unchanged, confirms at once and takes it back when the clipboard refuses", async () => {
    const { setMessage } = show({ workspace: workspace(viewer, { public_url: "https://portal.nebula.example/", store_url: "/store/nebula" }) })
    const user = userEvent.setup()
    const writeText = vi.spyOn(navigator.clipboard, "writeText").mockRejectedValue(new DOMException("denied", "NotAllowedError"))
    await user.click(screen.getByRole("button", { name: "Copy portal URL" }))
    expect(writeText).toHaveBeenLastCalledWith("https://portal.nebula.example/")
    expect(setMessage).toHaveBeenCalledWith({ tone: "ok", text: "Portal URL copied." })
    await waitFor(() => expect(setMessage).toHaveBeenLastCalledWith({ tone: "error", text: "Failed to copy the portal URL." }))
    await user.click(screen.getByRole("button", { name: "Copy store URL" }))
    expect(writeText).toHaveBeenLastCalledWith(`${serviceOrigin}/store/nebula`)
    expect(setMessage).toHaveBeenCalledWith({ tone: "ok", text: "Store URL copied." })
    await waitFor(() => expect(setMessage).toHaveBeenLastCalledWith({ tone: "error", text: "Failed to copy the store URL." }))
  })
})

describe("branding and customer settings", () => {
  it("sends the twelve settings as held, the untouched empty colour empty, then reloads and refreshes", async () => {
    service.routes({ "POST /apps/app_1/portal": () => ({ body: {} }) })
    const { setMessage, reload, refreshWorkspace } = show()
    const user = userEvent.setup()
    expect((screen.getByLabelText("Accent color") as HTMLInputElement).value.toUpperCase()).toBe("#2AAE9B")
    await user.type(screen.getByLabelText("Hero title"), "  ")
    await user.click(screen.getByRole("checkbox", { name: "Team SSO handoff" }))
    await user.click(screen.getByRole("button", { name: "Save" }))
    await waitFor(() => expect(refreshWorkspace).toHaveBeenCalled())
    expect(bodyOf(posts()[0])).toEqual({ ...settings, hero_title: "Welcome  ", sso_enabled: true })
    expect(setMessage).toHaveBeenCalledWith({ tone: "ok", text: "Customer portal settings saved." })
    expect(reload).toHaveBeenCalledBefore(refreshWorkspace)
  })

  it("keeps an unsaved edit when a reload leaves the settings as they were, and follows a changed setting", async () => {
    const { rerenderWith } = show()
    const user = userEvent.setup()
    const brand = screen.getByLabelText("Brand name") as HTMLInputElement
    await user.clear(brand)
    await user.type(brand, "Draft")
    rerenderWith({ workspace: workspace(manager, { tickets: [bare], ticket_count: 1 }) })
    expect((screen.getByLabelText("Brand name") as HTMLInputElement).value).toBe("Draft")
    rerenderWith({ workspace: workspace(manager, { tickets: [bare], accent_color: "#112233" }) })
    expect((screen.getByLabelText("Brand name") as HTMLInputElement).value).toBe("Nebula ")
    expect((screen.getByLabelText("Accent color") as HTMLInputElement).value).toBe("#112233")
  })

  it("keeps what is typed in the first frame on screen, before the view's effects have run", async () => {
    const props = { token: "t", appId: "app_1", keys: [], workspace: workspace(), setMessage: vi.fn(), reload: vi.fn(async () => {}), refreshWorkspace: vi.fn(async () => {}) }
    expect(await typedBeforeEffects(<PortalTab {...props} />, "Brand name", "Orbit")).toBe("Orbit")
  })

  it("reports a refused save and keeps the form", async () => {
    service.routes({ "POST /apps/app_1/portal": () => ({ status: 400, body: { message: "The portal slug x is taken by another app." } }) })
    const { setMessage, reload } = show()
    const user = userEvent.setup()
    await user.clear(screen.getByLabelText("Portal slug"))
    await user.type(screen.getByLabelText("Portal slug"), "x")
    await user.click(screen.getByRole("button", { name: "Save" }))
    await waitFor(() => expect(setMessage).toHaveBeenLastCalledWith({ tone: "error", text: "The portal slug x is taken by another app." }))
    expect(reload).not.toHaveBeenCalled()
    expect((screen.getByLabelText("Portal slug") as HTMLInputElement).value).toBe("x")
  })
})

describe("support tickets", () => {
  it("shows the conversation in two bubble styles and names a bare ticket", () => {
    show()
    expect(screen.getByText("Pat · Updated 2026-12-02T10:05:00Z")).toBeTruthy()
    expect(screen.getByText("Help").closest(".ops-message-bubble")?.className).toContain("customer")
    expect(screen.getByText("On it").closest(".ops-message-bubble")?.className).toContain("agent")
    const row = within(ticketRow("Ticket #t2"))
    expect(row.getByText("Customer · Updated -")).toBeTruthy()
    expect(row.getByText("General", { selector: ".pill" }).className).toBe("pill error")
    expect((row.getByRole("combobox", { name: "Status" }) as HTMLSelectElement).value).toBe("open")
    expect(screen.getByText("Support tools enabled").className).toBe("pill ok")
  })

  it("sends a reply trimmed, empties only that ticket's text, and keeps blanks from being sent", async () => {
    service.routes({ "POST /apps/app_1/support/t1/reply": () => ({ body: { message: "Reply sent." } }) })
    const { reload } = show()
    const user = userEvent.setup()
    const first = within(ticketRow("Key stuck"))
    const second = within(ticketRow("Ticket #t2"))
    await user.type(second.getByRole("textbox", { name: "Reply" }), "   ")
    expect(second.getByRole("button", { name: "Send reply" })).toHaveProperty("disabled", true)
    await user.type(second.getByRole("textbox", { name: "Reply" }), "later")
    await user.type(first.getByRole("textbox", { name: "Reply" }), "  Try now  ")
    await user.click(first.getByRole("button", { name: "Send reply" }))
    await waitFor(() => expect(reload).toHaveBeenCalled())
    expect(bodyOf(posts()[0])).toEqual({ body: "Try now" })
    expect((first.getByRole("textbox", { name: "Reply" }) as HTMLTextAreaElement).value).toBe("")
    expect((second.getByRole("textbox", { name: "Reply" }) as HTMLTextAreaElement).value).toBe("   later")
  })

  it("sends a chosen status at once, shows the stored one until the reload, and moves the busy mark", async () => {
    const status = held()
    const reply = held()
    service.routes({ "POST /apps/app_1/support/t1/status": status.answer, "POST /apps/app_1/support/t2/reply": reply.answer })
    const { setMessage } = show()
    const user = userEvent.setup()
    const first = within(ticketRow("Key stuck"))
    const second = within(ticketRow("Ticket #t2"))
    const choice = first.getByRole("combobox", { name: "Status" }) as HTMLSelectElement
    await user.selectOptions(choice, "resolved")
    await waitFor(() => expect(posts()).toHaveLength(1))
    expect(bodyOf(posts()[0])).toEqual({ status: "resolved" })
    expect(choice.value).toBe("open")
    expect(choice.disabled).toBe(true)

    await user.type(second.getByRole("textbox", { name: "Reply" }), "Hi")
    await user.click(second.getByRole("button", { name: "Send reply" }))
    await waitFor(() => expect(second.getByRole("button", { name: "Sending..." })).toBeTruthy())
    // The mark moved: the first ticket's controls are free again while its request still runs.
    expect(choice.disabled).toBe(false)

    status.release({ body: {} })
    await waitFor(() => expect(setMessage).toHaveBeenCalledWith({ tone: "ok", text: "Ticket status updated." }))
    expect(second.getByRole("button", { name: "Sending..." })).toBeTruthy()
    reply.release({ status: 500, body: {} })
    await waitFor(() => expect(second.getByRole("button", { name: "Send reply" })).toBeTruthy())
    expect((second.getByRole("textbox", { name: "Reply" }) as HTMLTextAreaElement).value).toBe("Hi")
  })

  it("never sends a reply that is still on its way again once the marker has moved to another ticket", async () => {
    const reply = held()
    service.routes({ "POST /apps/app_1/support/t2/reply": reply.answer, "POST /apps/app_1/support/t1/status": () => ({ body: {} }) })
    const { reload } = show()
    const user = userEvent.setup()
    const first = within(ticketRow("Key stuck"))
    const second = within(ticketRow("Ticket #t2"))
    await user.type(second.getByRole("textbox", { name: "Reply" }), "Hi")
    await user.click(second.getByRole("button", { name: "Send reply" }))
    await waitFor(() => expect(second.getByRole("button", { name: "Sending..." })).toBeTruthy())
    await user.selectOptions(first.getByRole("combobox", { name: "Status" }), "resolved")
    await waitFor(() => expect(second.getByRole("button", { name: "Send reply" })).toBeTruthy())
    await user.click(second.getByRole("button", { name: "Send reply" }))
    reply.release({ body: {} })
    await waitFor(() => expect(reload).toHaveBeenCalledTimes(2))
    expect(service.calls()).toEqual(["POST /apps/app_1/support/t2/reply", "POST /apps/app_1/support/t1/status"])
  })

  it("says when there are no tickets", () => {
    show({ workspace: workspace(manager, { tickets: [] }) })
    expect(screen.getByText("No tickets yet")).toBeTruthy()
  })
})

describe("a viewer", () => {
  it("sees every field disabled with the read-only notes", () => {
    show({ workspace: workspace(viewer) })
    for (const label of ["Brand name", "Support email", "Hero title", "Accent color", "Logo URL", "Custom domain", "Portal slug", "Hero copy", "Portal enabled", "Device trust", "Passkeys", "Team SSO handoff"]) {
      expect(screen.getByLabelText(label)).toHaveProperty("disabled", true)
    }
    expect(screen.getByRole("button", { name: "Save" })).toHaveProperty("disabled", true)
    expect(screen.getByText("Portal settings are read-only for your current role.")).toBeTruthy()
    expect(screen.getByText("Read-only support view").className).toBe("pill warn")
    const row = within(ticketRow("Key stuck"))
    expect(row.getByRole("combobox", { name: "Status" })).toHaveProperty("disabled", true)
    expect(row.getByRole("textbox", { name: "Reply" })).toHaveProperty("disabled", true)
  })

  it("may work tickets with can_support alone", () => {
    show({ workspace: workspace({ ...viewer, can_support: true }) })
    expect(screen.getByText("Support tools enabled")).toBeTruthy()
    expect(screen.getByLabelText("Brand name")).toHaveProperty("disabled", true)
  })
})

describe("ticket filter", () => {
  const refund = {
    id: "t3", subject: "Refund please", customer_name: "Quinn Fox", customer_email: "quinn@example.test", status: "resolved", priority: "low",
    messages: [{ id: "m3", author_type: "customer", created_at: "2026-12-03T08:00:00Z", body: "Charged twice" }],
  }
  const tickets = { label: "Filter tickets", table: "Support tickets" }

  it("narrows the tickets by subject, customer, e-mail and status, with the count of matches", async () => {
    show({ workspace: workspace(manager, { tickets: [stuck, bare, refund] }) })
    await expectFilterCases([
      { ...tickets, query: "refund", rows: ["Refund please"], count: "1 of 3 tickets matches" },
      { ...tickets, query: "quinn fox", rows: ["Refund please"], count: "1 of 3 tickets matches" },
      { ...tickets, query: "@example.test", rows: ["Key stuck", "Refund please"], count: "2 of 3 tickets match" },
      { ...tickets, query: "Resolved", rows: ["Refund please"], count: "1 of 3 tickets matches" },
      { ...tickets, query: "high", rows: ["Key stuck"], count: "1 of 3 tickets matches" },
      { ...tickets, query: "#t2", rows: ["Ticket #t2"], count: "1 of 3 tickets matches" },
    ])
  })

  it("keeps a reply being written while the filter hides its ticket, and sends it once shown again", async () => {
    service.routes({ "POST /apps/app_1/support/t2/reply": () => ({ body: {} }) })
    const { reload } = show({ workspace: workspace(manager, { tickets: [stuck, bare, refund] }) })
    const user = userEvent.setup()
    await user.type(within(ticketRow("Ticket #t2")).getByRole("textbox", { name: "Reply" }), "Draft")
    expect(await filterTable("Filter tickets", "zzz")).toBe("0 of 3 tickets match")
    expect(screen.getByText("No tickets match the filter.")).toBeTruthy()
    await filterTable("Filter tickets", "t2")
    const row = within(ticketRow("Ticket #t2"))
    expect((row.getByRole("textbox", { name: "Reply" }) as HTMLTextAreaElement).value).toBe("Draft")
    await user.click(row.getByRole("button", { name: "Send reply" }))
    await waitFor(() => expect(reload).toHaveBeenCalled())
    expect(bodyOf(posts()[0])).toEqual({ body: "Draft" })
  })
})
