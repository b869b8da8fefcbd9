import { cleanup, render, screen, waitFor, within } from "@testing-library/preact"
import userEvent from "@testing-library/user-event"
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest"
import type { WorkspaceOps } from "../../foundation/views"
import { fakeHost, type FakeHost } from "../../test/fakeHost"
import { startFakeService, type FakeService, type Recorded } from "../../test/fakeService"
import { expectFilterCases, filterTable } from "../../test/tableFilter"
import { HOST_PREFIX } from "./secrets"
import { StoreView } from "./StoreView"

let service: FakeService
let host: FakeHost
// The host seals by reversing and tagging; anything else it cannot open.
const seal = (text: string) => `sealed(${[...text].reverse().join("")})`
beforeEach(async () => {
  localStorage.clear()
  service = await startFakeService()
  service.route(() => ({ body: {} }))
  host = fakeHost({}, {
    protect_secret: (args) => seal(String(args.text)),
    unprotect_secret: (args) => {
      const match = /^sealed\((.*)\)$/s.exec(String(args.text))
      if (!match) throw "The protected text cannot be recovered by this user on this machine."
      return [...match[1]].reverse().join("")
    },
  }).install()
})
afterEach(async () => {
  cleanup()
  host.remove()
  await service.close()
})

const owner = { id: "app_1", is_owner: true }
const order = (id: string, over: object = {}) => ({
  id, created_at: "2026-12-01T07:40:00Z", customer_name: "Quinn", customer_email: `${id}@x.test`, product: { name: "Pro", code: "pro" },
  provider: "paypal", status: "pending", final_amount_usd: "63.20", base_amount_usd: "79.00", invoice_number: `INV-${id}`, payment_url: "", ...over,
})

function workspace(app: object = owner, storefront: object = {}): WorkspaceOps {
  return { app: app as WorkspaceOps["app"], storefront }
}

function show(props: { appId?: string; workspace?: WorkspaceOps } = {}) {
  const setMessage = vi.fn()
  const reload = vi.fn(async () => {})
  const refreshWorkspace = vi.fn(async () => {})
  const calls: string[] = []
  reload.mockImplementation(async () => void calls.push("reload"))
  refreshWorkspace.mockImplementation(async () => void calls.push("refreshWorkspace"))
  const all = { token: "t", appId: "app_1", keys: [], workspace: workspace(), setMessage, reload, refreshWorkspace, ...props }
  const view = render(<StoreView {...all} />)
  return { ...view, setMessage, reload, refreshWorkspace, calls, rerenderWith: (next: Partial<typeof all>) => view.rerender(<StoreView {...all} {...next} />) }
}

const region = (name: string) => screen.getByRole("region", { name })
const card = (name: string) => screen.getByRole("article", { name })
const posts = () => service.requests.filter((request) => request.method === "POST")
const bodyOf = (request: Recorded) => JSON.parse(request.body)
const isDisabled = (element: HTMLElement) => (element as HTMLInputElement).disabled
const stored = (appId = "app_1") => localStorage.getItem(`corvane.desktop.store.connections.${appId}`)

describe("store connections", () => {
  it("saves through the host's protection, storing the other cards' edits and no secret in clear", async () => {
    const { setMessage } = show()
    const user = userEvent.setup()
    const stripe = card("Stripe")
    await waitFor(() => expect(isDisabled(within(stripe).getByLabelText("Publishable key"))).toBe(false))
    await user.click(within(stripe).getByRole("checkbox", { name: "Enabled" }))
    await user.type(within(stripe).getByLabelText("Publishable key"), "pk_test_1")
    const secret = within(stripe).getByLabelText("Secret key")
    expect(secret.getAttribute("type")).toBe("password")
    await user.type(secret, "sk_test_SECRET")
    await user.type(within(stripe).getByLabelText("Webhook secret"), "whsec_HOOK")
    await user.type(within(card("PayPal")).getByLabelText("Client secret"), "pp_SECRET")
    await user.click(within(stripe).getByRole("button", { name: "Save connection" }))

    await waitFor(() => expect(setMessage).toHaveBeenLastCalledWith({ tone: "ok", text: "Stripe connection saved locally." }))
    const text = stored()!
    expect(text).not.toMatch(/SECRET|HOOK/)
    const entry = JSON.parse(text)
    expect(entry.stripe.secret_key).toBe(HOST_PREFIX + seal("sk_test_SECRET"))
    expect(entry.paypal.secret_key).toBe(HOST_PREFIX + seal("pp_SECRET"))
    expect(entry.paypal.last_saved_at).toBeNull()
    expect(entry.stripe.last_saved_at).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/)
    expect(within(stripe).getByText(`Last saved locally: ${entry.stripe.last_saved_at}`)).toBeTruthy()
    expect(within(card("PayPal")).getByText("No local connection data saved yet.")).toBeTruthy()
    expect(within(region("Store connections")).getByText("1 saved locally")).toBeTruthy()
    expect(within(stripe).getByText("Connected locally").className).toBe("pill ok")
  })

  it("reads plain and protected secrets, protects plain ones at the next save, and reads the unrecoverable as empty", async () => {
    localStorage.setItem(
      "corvane.desktop.store.connections.app_1",
      JSON.stringify({
        stripe: { enabled: true, public_key: "pk", secret_key: "sk_plain_old", webhook_secret: HOST_PREFIX + "garbage" },
        paypal: { secret_key: HOST_PREFIX + seal("pp_sealed"), last_saved_at: "" },
      }),
    )
    const { setMessage } = show()
    const stripe = card("Stripe")
    await waitFor(() => expect((within(stripe).getByLabelText("Secret key") as HTMLInputElement).value).toBe("sk_plain_old"))
    expect((within(stripe).getByLabelText("Webhook secret") as HTMLInputElement).value).toBe("")
    expect((within(card("PayPal")).getByLabelText("Client secret") as HTMLInputElement).value).toBe("pp_sealed")
    await userEvent.setup().click(within(card("Crypto")).getByRole("button", { name: "Save connection" }))
    await waitFor(() => expect(setMessage).toHaveBeenLastCalledWith({ tone: "ok", text: "Crypto connection saved locally." }))
    expect(stored()).not.toContain("sk_plain_old")
    expect(JSON.parse(stored()!).stripe.secret_key).toBe(HOST_PREFIX + seal("sk_plain_old"))
  })

  it("stores nothing when the host cannot protect a secret", async () => {
    host.fail.protect_secret = "The crypto library could not be initialised."
    const { setMessage } = show()
    const user = userEvent.setup()
    const stripe = card("Stripe")
    await waitFor(() => expect(isDisabled(within(stripe).getByLabelText("Secret key"))).toBe(false))
    await user.type(within(stripe).getByLabelText("Secret key"), "sk_live_1")
    await user.click(within(stripe).getByRole("button", { name: "Save connection" }))
    await waitFor(() => expect(setMessage).toHaveBeenLastCalledWith({ tone: "error", text: "Stripe connection could not be saved on this computer." }))
    expect(stored()).toBeNull()
  })

  it("does not look saved when the save failed, and keeps the typed edits", async () => {
    const { setMessage } = show()
    const user = userEvent.setup()
    const stripe = card("Stripe")
    await waitFor(() => expect(isDisabled(within(stripe).getByLabelText("Secret key"))).toBe(false))
    await user.click(within(stripe).getByRole("checkbox", { name: "Enabled" }))
    await user.type(within(stripe).getByLabelText("Publishable key"), "pk_test_1")
    await user.type(within(stripe).getByLabelText("Secret key"), "sk_live_1")
    host.fail.protect_secret = "The crypto library could not be initialised."
    await user.click(within(stripe).getByRole("button", { name: "Save connection" }))
    await waitFor(() => expect(setMessage).toHaveBeenLastCalledWith({ tone: "error", text: "Stripe connection could not be saved on this computer." }))
    expect(within(stripe).getByText("No local connection data saved yet.")).toBeTruthy()
    expect(within(stripe).queryByText(/^Last saved locally/)).toBeNull()
    expect((within(stripe).getByLabelText("Secret key") as HTMLInputElement).value).toBe("sk_live_1")
  })

  it("takes the Copy JSON notice back when the clipboard refuses", async () => {
    const { setMessage } = show()
    const user = userEvent.setup()
    Object.defineProperty(navigator, "clipboard", {
      value: { writeText: () => Promise.reject(new DOMException("denied", "NotAllowedError")) },
      configurable: true,
    })
    await user.click(within(card("PayPal")).getByRole("button", { name: "Copy JSON" }))
    expect(setMessage).toHaveBeenCalledWith({ tone: "ok", text: "PayPal connection JSON copied." })
    await waitFor(() => expect(setMessage).toHaveBeenLastCalledWith({ tone: "error", text: "PayPal connection JSON could not be copied." }))
  })

  it("shows only the set of the app in view", async () => {
    localStorage.setItem("corvane.desktop.store.connections.app_1", JSON.stringify({ stripe: { account_label: "First app" } }))
    localStorage.setItem("corvane.desktop.store.connections.app_2", JSON.stringify({ stripe: { account_label: "Second app" } }))
    const view = show()
    const label = () => (within(card("Stripe")).getByLabelText("Account label") as HTMLInputElement).value
    await waitFor(() => expect(label()).toBe("First app"))
    host.delayMs = 30
    view.rerenderWith({ appId: "app_2" })
    expect(label()).toBe("")
    await waitFor(() => expect(label()).toBe("Second app"))
  })

  it("is read-only without the store right, but still copies", async () => {
    const { setMessage } = show({ workspace: workspace({ permissions: { manage_affiliates: true } }) })
    const stripe = card("Stripe")
    expect(within(region("Store connections")).getByText("Read-only").className).toBe("pill warn")
    for (const name of ["Account label", "Publishable key", "Secret key", "Webhook secret", "Notes", "Mode"]) {
      expect(isDisabled(within(stripe).getByLabelText(name))).toBe(true)
    }
    expect(isDisabled(within(stripe).getByRole("button", { name: "Save connection" }))).toBe(true)
    expect(isDisabled(within(stripe).getByRole("button", { name: "Clear" }))).toBe(true)
    // The user-event set-up stands in for the clipboard.
    await userEvent.setup().click(within(stripe).getByRole("button", { name: "Copy JSON" }))
    expect(setMessage).toHaveBeenLastCalledWith({ tone: "ok", text: "Stripe connection JSON copied." })
    expect(JSON.parse(await navigator.clipboard.readText())).toMatchObject({ provider: "stripe", enabled: false, mode: "test" })
  })
})

describe("store summary", () => {
  it("lists the service's providers in order, then the missing built-ins", () => {
    show({
      workspace: workspace(owner, {
        summary: { product_count: 3, revenue_usd: "12.50", pending_orders: 2 },
        providers: [{ code: "paddle", label: "Paddle", configured: true, hosted: false }, { code: "stripe", label: "Stripe", configured: true, hosted: true }],
      }),
    })
    const section = region("Store")
    expect(within(section).getByText("3 products")).toBeTruthy()
    expect(within(section).getByText("$12.50 revenue")).toBeTruthy()
    expect(within(section).getByText("2 pending")).toBeTruthy()
    const cards = [...section.querySelectorAll<HTMLElement>("[data-provider]")]
    expect(cards.map((c) => c.dataset.provider)).toEqual(["paddle", "stripe", "paypal", "crypto"])
    expect(within(cards[0]).queryByText("Test")).toBeNull()
    expect(within(cards[1]).getByText("Backend ready")).toBeTruthy()
    expect(within(cards[3]).getByText("Manual").className).toBe("pill error")
  })
})

describe("products, coupons and partners", () => {
  it("creates a product from the defaults and resets the form; a bound violation sends nothing", async () => {
    service.route(() => ({ body: { message: "Product pro saved." } }))
    const { setMessage, calls } = show()
    const user = userEvent.setup()
    const products = region("Products")
    const activations = within(products).getByLabelText("Max activations")
    await user.clear(activations)
    await user.type(activations, "0")
    expect(activations.getAttribute("aria-invalid")).toBe("true")
    await user.click(within(products).getByRole("button", { name: "Create product" }))
    expect(posts()).toHaveLength(0)

    await user.clear(activations)
    await user.type(within(products).getByLabelText("Code"), "pro")
    await user.click(within(products).getByRole("button", { name: "Create product" }))
    await waitFor(() => expect(setMessage).toHaveBeenLastCalledWith({ tone: "ok", text: "Product pro saved." }))
    const [request] = posts()
    expect(request.path).toBe("/api/dashboard/v1/apps/app_1/products")
    expect(bodyOf(request)).toEqual({
      code: "pro", name: "", description: "", price_usd: "9.99", billing_interval: "monthly", duration_days: 30, max_activations: 1,
      included_entitlements: "", subscription_tier: "", trial_days: null, release_channel: "stable", enabled: true, sort_order: 0,
    })
    expect(calls).toEqual(["reload"])
    expect((within(products).getByLabelText("Code") as HTMLInputElement).value).toBe("")
  })

  it("edits a product, and deleting the product in the form resets it", async () => {
    const item = { id: 7, code: "pro", name: "Pro", price_usd: "9.99", billing_interval: "yearly", duration_days: 0, max_activations: 0, entitlements: ["a", "b"] }
    const other = { id: 8, code: "basic", name: "", entitlements: [] }
    show({ workspace: workspace(owner, { products: [item, other] }) })
    const user = userEvent.setup()
    const products = region("Products")
    expect(within(products).getByText("Entitlements: a, b")).toBeTruthy()
    expect(within(products).getByText("No entitlements attached.")).toBeTruthy()
    await user.click(within(products).getAllByRole("button", { name: "Edit" })[0])
    expect((within(products).getByLabelText("Included entitlements") as HTMLInputElement).value).toBe("a, b")
    expect(within(products).getByRole("button", { name: "Update product" })).toBeTruthy()
    await user.click(within(products).getAllByRole("button", { name: "Delete" })[1])
    await waitFor(() => expect(posts()).toHaveLength(1))
    expect(within(products).getByRole("button", { name: "Update product" })).toBeTruthy()
    await user.click(within(products).getAllByRole("button", { name: "Delete" })[0])
    await waitFor(() => expect(within(products).getByRole("button", { name: "Create product" })).toBeTruthy())
    expect(posts().map((r) => r.path)).toEqual(["/api/dashboard/v1/apps/app_1/products/8/delete", "/api/dashboard/v1/apps/app_1/products/7/delete"])
  })

  it("refuses partner permissions that are not an object, and deletes a partner by its encoded code", async () => {
    const { setMessage } = show({ workspace: workspace(owner, { affiliates: [{ id: 1, code: "team/eu", label: "" }] }) })
    const user = userEvent.setup()
    const partners = region("Affiliates and resellers")
    const permissions = within(partners).getByLabelText("Sales permissions JSON")
    await user.clear(permissions)
    await user.type(permissions, "[[1]")
    await user.click(within(partners).getByRole("button", { name: "Create partner" }))
    expect(setMessage).toHaveBeenLastCalledWith({ tone: "error", text: "Affiliate sales permissions must be a JSON object." })
    expect(posts()).toHaveLength(0)
    expect(within(partners).getByText("0 paid orders")).toBeTruthy()
    await user.click(within(partners).getByRole("button", { name: "Delete" }))
    await waitFor(() => expect(posts().map((r) => r.path)).toEqual(["/api/dashboard/v1/apps/app_1/affiliates/team%2Feu/delete"]))
  })

  it("lets a partners-only user manage partners while products and coupons stay disabled", () => {
    show({ workspace: workspace({ permissions: { manage_affiliates: true } }, { coupons: [{ id: 1, code: "X", redemption_count: 0 }] }) })
    expect(isDisabled(within(region("Products")).getByLabelText("Code"))).toBe(true)
    expect(isDisabled(within(region("Products")).getByRole("button", { name: "Create product" }))).toBe(true)
    expect(isDisabled(within(region("Coupons")).getByRole("button", { name: "Delete" }))).toBe(true)
    expect(within(region("Coupons")).queryByText(/redeemed/)).toBeNull()
    expect(isDisabled(within(region("Coupons")).getByRole("button", { name: "Edit" }))).toBe(false)
    expect(isDisabled(within(region("Affiliates and resellers")).getByLabelText("Code"))).toBe(false)
    expect(isDisabled(within(region("Affiliates and resellers")).getByRole("button", { name: "Create partner" }))).toBe(false)
  })
})

describe("orders", () => {
  it("sends each row's own entries, defaults the chargeback reason, and refreshes the workspace after paid only", async () => {
    const view = show({ workspace: workspace(owner, { orders: [order("o1"), order("o/2", { payment_url: "/checkout/o2" })] }) })
    const user = userEvent.setup()
    const rows = within(region("Orders")).getAllByRole("row").slice(1)
    await user.type(within(rows[0]).getByPlaceholderText("failure reason"), "card declined")
    await user.type(within(rows[1]).getByPlaceholderText("tx hash for paid orders"), "0xabc")
    await user.click(within(rows[1]).getByRole("button", { name: "Mark failed" }))
    await waitFor(() => expect(posts()).toHaveLength(1))
    await user.click(within(rows[1]).getByRole("button", { name: "Chargeback" }))
    await waitFor(() => expect(posts()).toHaveLength(2))
    await user.click(within(rows[1]).getByRole("button", { name: "Mark paid" }))
    await waitFor(() => expect(view.calls).toEqual(["reload", "reload", "reload", "refreshWorkspace"]))
    expect(posts().map((r) => [r.path.replace("/api/dashboard/v1/apps/app_1/orders/", ""), bodyOf(r)])).toEqual([
      ["o%2F2/mark-failed", { reason: "" }],
      ["o%2F2/chargeback", { reason: "Chargeback" }],
      ["o%2F2/mark-paid", { tx_hash: "0xabc" }],
    ])
    expect(view.setMessage).toHaveBeenLastCalledWith({ tone: "ok", text: "Order marked as paid." })
    // The typed entries survive a reload with a new record.
    view.rerenderWith({ workspace: workspace(owner, { orders: [order("o1"), order("o/2", { status: "paid" })] }) })
    const again = within(region("Orders")).getAllByRole("row").slice(1)
    expect((within(again[1]).getByPlaceholderText("tx hash for paid orders") as HTMLInputElement).value).toBe("0xabc")
    expect((within(again[0]).getByPlaceholderText("failure reason") as HTMLInputElement).value).toBe("card declined")
    expect(within(again[0]).queryByRole("button", { name: "Open checkout" })).toBeNull()
  })

  it("opens a relative checkout on the service origin", async () => {
    const open = vi.spyOn(window, "open").mockReturnValue(null)
    show({ workspace: workspace(owner, { orders: [order("o1", { payment_url: "/checkout/o1" })] }) })
    await userEvent.setup().click(screen.getByRole("button", { name: "Open checkout" }))
    expect(open).toHaveBeenCalledWith(`${__CORVANE_SERVICE_ORIGIN__}/checkout/o1`, "_blank", "noopener,noreferrer")
  })

  it("shows the empty rows across six columns and keeps the recovery disabled without the store right", () => {
    show({ workspace: workspace({ permissions: { export_invoices: true } }, { orders: [order("o1")] }) })
    expect(isDisabled(within(region("Orders")).getByRole("button", { name: "Mark paid" }))).toBe(true)
    expect(isDisabled(within(region("Orders")).getByPlaceholderText("failure reason"))).toBe(true)
    expect(isDisabled(within(region("Orders")).getByRole("button", { name: "Export invoices" }))).toBe(false)
    const empty = within(region("Fraud queue")).getByText("No risk items yet")
    expect(empty.getAttribute("colspan")).toBe("6")
  })

  it("reports a refused export with its status", async () => {
    service.route(() => ({ status: 403, body: { message: "no" } }))
    const { setMessage } = show()
    await userEvent.setup().click(screen.getByRole("button", { name: "Export invoices" }))
    await waitFor(() => expect(setMessage).toHaveBeenLastCalledWith({ tone: "error", text: "Failed to export invoices (403)." }))
    expect(within(region("Orders")).getByText("No orders yet").getAttribute("colspan")).toBe("6")
  })
})

describe("table filters", () => {
  const storefront = {
    orders: [
      order("o1", { customer_name: "Pat Pixel", customer_email: "pat@x.test", status: "paid", license_key: "NEB-KEY-1" }),
      order("o2", { customer_name: "Quinn Fox", customer_email: "quinn@x.test" }),
      order("o3", { customer_name: "", customer_email: "cardtester@x.test", status: "failed" }),
      order("o4", { customer_name: "", customer_email: "cardtester@x.test", status: "failed", invoice_number: "INV-2026-77" }),
      order("o5", { customer_name: "Rene", customer_email: "rene@x.test", status: "chargeback", product: { name: "Team", code: "team" } }),
    ],
    fraud_queue: [
      { customer_email: "cardtester@x.test", attempts: 2, failed: 2, risk_level: "review" },
      { customer_email: "rene@x.test", attempts: 1, risk_level: "high" },
      { customer_email: "quinn@x.test", attempts: 1 },
    ],
    products: [
      { id: 1, code: "pro", name: "Pro Licence", entitlements: ["beta_launcher"] },
      { id: 2, code: "basic", name: "Basic", entitlements: [] },
      { id: 3, code: "team", name: "Team Seats", subscription_tier: "pro" },
    ],
    coupons: [
      { id: 1, code: "SPRING", discount_type: "percent", discount_value: "10" },
      { id: 2, code: "FLAT5", discount_type: "fixed", discount_value: "5" },
    ],
    affiliates: [
      { id: 1, code: "streamerjo", label: "Jo", email: "jo@stream.test" },
      { id: 2, code: "team/eu", label: "EU resellers", email: "eu@resell.test", kind: "reseller" },
    ],
  }

  it("narrows each store table by the texts a user looks for, with the count of matches", async () => {
    show({ workspace: workspace(owner, storefront) })
    // The key an order issued is shown under its buyer.
    expect(within(screen.getByRole("table", { name: "Orders" })).getByText("NEB-KEY-1")).toBeTruthy()
    const orders = { label: "Filter orders", table: "Orders" }
    await expectFilterCases([
      { ...orders, query: "cardtester@x.test", rows: ["o3", "o4"], count: "2 of 5 orders match" },
      { ...orders, query: "pixel", rows: ["o1"], count: "1 of 5 orders matches" },
      { ...orders, query: "neb-key", rows: ["o1"], count: "1 of 5 orders matches" },
      { ...orders, query: "INV-2026-77", rows: ["o4"], count: "1 of 5 orders matches" },
      { ...orders, query: "chargeback", rows: ["o5"], count: "1 of 5 orders matches" },
      { ...orders, query: "team", rows: ["o5"], count: "1 of 5 orders matches" },
      { ...orders, query: "o2", rows: ["o2"], count: "1 of 5 orders matches" },
      { label: "Filter fraud queue", table: "Fraud queue", query: "REVIEW", rows: ["cardtester@x.test"], count: "1 of 3 risk items matches" },
      { label: "Filter fraud queue", table: "Fraud queue", query: "x.test", rows: ["cardtester", "rene", "quinn"], count: "3 of 3 risk items match" },
      { label: "Filter products", table: "Products", query: "pro", rows: ["Pro Licence", "Team Seats"], count: "2 of 3 products match" },
      { label: "Filter products", table: "Products", query: "beta_launcher", rows: ["Pro Licence"], count: "1 of 3 products matches" },
      { label: "Filter coupons", table: "Coupons", query: "fixed", rows: ["FLAT5"], count: "1 of 2 coupons matches" },
      { label: "Filter partners", table: "Partners", query: "resell", rows: ["EU resellers"], count: "1 of 2 partners matches" },
      { label: "Filter partners", table: "Partners", query: "jo@", rows: ["streamerjo"], count: "1 of 2 partners matches" },
    ])
    expect(await filterTable("Filter coupons", "nothing like it")).toBe("0 of 2 coupons match")
    expect(within(region("Coupons")).getByText("No coupons match the filter.").getAttribute("colspan")).toBe("2")
  })

  it("keeps a row's recovery entries while the filter hides it, and acts on the rows it shows", async () => {
    service.route(() => ({ body: {} }))
    show({ workspace: workspace(owner, storefront) })
    const user = userEvent.setup()
    const row = (id: string) => within(screen.getByText(id).closest("tr") as HTMLElement)
    await user.type(row("o2").getByPlaceholderText("failure reason"), "expired card")
    await filterTable("Filter orders", "cardtester")
    expect(screen.queryByText("o2")).toBeNull()
    await user.click(row("o4").getByRole("button", { name: "Mark failed" }))
    await waitFor(() => expect(posts().map((r) => [r.path.replace("/api/dashboard/v1/apps/app_1/orders/", ""), bodyOf(r)])).toEqual([["o4/mark-failed", { reason: "" }]]))
    await filterTable("Filter orders", "")
    expect((row("o2").getByPlaceholderText("failure reason") as HTMLInputElement).value).toBe("expired card")
  })
})
