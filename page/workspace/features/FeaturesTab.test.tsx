import { cleanup, render, screen, waitFor, within } from "@testing-library/preact"
import userEvent from "@testing-library/user-event"
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest"
import type { KeyRecord, WorkspaceOps } from "../../foundation/views"
import { held, startFakeService, type FakeService, type Recorded } from "../../test/fakeService"
import { FeaturesTab } from "./FeaturesTab"

let service: FakeService
beforeEach(async () => {
  localStorage.clear()
  service = await startFakeService()
})
afterEach(async () => {
  cleanup()
  await service.close()
})

const manager = { is_owner: false, permissions: { manage_flags: true, manage_growth: true } }
const beta = { id: "f1", code: "beta_launcher", name: "Beta launcher", enabled: true, sticky: true, rollout_percent: 40, tier_list: ["pro"], regions_list: [] }
const dark = { id: "f2", code: "dark_mode", name: "", enabled: false, description: "Night look." }

function workspace(app: object = manager, flags: object[] = [beta, dark]): WorkspaceOps {
  return { app: app as WorkspaceOps["app"], growth: { flag_count: flags.length, entitlement_count: 1, flags } }
}

const keys: KeyRecord[] = [
  { id: 1, key: "DEMO-ONE" },
  { id: "k2", key: "DEMO-TWO" },
]

function entitlementsOf(email: string, preview: object = {}) {
  return {
    key: { customer_email: email, subscription_tier: "pro" },
    entitlements: [{ id: "e1", feature_code: "support_chat", source: "", enabled: true, expires_at: "2026-02-01T00:00:00Z" }],
    preview: { feature_flags: preview },
  }
}

function show(props: Partial<Parameters<typeof FeaturesTab>[0]> = {}) {
  const setMessage = vi.fn()
  const reload = vi.fn(async () => {})
  const all = { token: "t", appId: "app_1", keys, workspace: workspace(), setMessage, reload, refreshWorkspace: async () => {}, ...props }
  const view = render(<FeaturesTab {...all} />)
  return { ...view, setMessage, reload, rerenderWith: (next: Partial<typeof all>) => view.rerender(<FeaturesTab {...all} {...next} />) }
}

const bodyOf = (request: Recorded) => JSON.parse(request.body)
const posts = () => service.requests.filter((request) => request.method === "POST")
const entitlementLoads = () => service.calls().filter((call) => call.startsWith("GET") && call.endsWith("/entitlements"))

describe("flag editor", () => {
  it("keeps a bad number or config from being sent, then saves and starts over", async () => {
    service.routes({
      "GET /apps/app_1/keys/1/entitlements": () => ({ body: entitlementsOf("ada@example.com") }),
      "POST /apps/app_1/feature-flags": () => ({ body: { message: "Flag beta saved." } }),
    })
    const { setMessage, reload } = show()
    await waitFor(() => expect(entitlementLoads()).toHaveLength(1))
    const user = userEvent.setup()
    await user.type(screen.getByLabelText("Code"), "beta")
    const rollout = screen.getByLabelText("Rollout percent")
    await user.clear(rollout)
    await user.type(rollout, "101")
    expect(rollout.getAttribute("aria-invalid")).toBe("true")
    expect(screen.getByText("Whole number, 0 to 100.").id).toBe(rollout.getAttribute("aria-describedby"))
    await user.click(screen.getByRole("button", { name: "Create flag" }))
    expect(posts()).toHaveLength(0)

    await user.clear(rollout)
    expect(rollout.getAttribute("aria-invalid")).toBeNull()
    const config = within(screen.getByRole("region", { name: "Flag editor" })).getByLabelText("Config JSON")
    await user.clear(config)
    await user.type(config, "[[1]")
    await user.click(screen.getByRole("button", { name: "Create flag" }))
    expect(setMessage).toHaveBeenLastCalledWith({ tone: "error", text: "Feature flag config must be a JSON object." })
    expect(posts()).toHaveLength(0)

    await user.clear(config)
    await user.click(screen.getByRole("button", { name: "Create flag" }))
    await waitFor(() => expect(setMessage).toHaveBeenLastCalledWith({ tone: "ok", text: "Flag beta saved." }))
    const body = bodyOf(posts()[0])
    expect("id" in body).toBe(false)
    expect(body).toMatchObject({ code: "beta", rollout_percent: 0, config: {}, trial_days: null, starts_at: null })
    expect(reload).toHaveBeenCalledTimes(1)
    expect((screen.getByLabelText("Code") as HTMLInputElement).value).toBe("")
    // Flag changes leave the key's entitlements and preview as they were.
    expect(entitlementLoads()).toHaveLength(1)
  })

  it("edits a flag, shows the busy labels of the running request only, and empties the editor when its flag goes", async () => {
    const saving = held()
    const deleting = held()
    service.routes({
      "GET /apps/app_1/keys/1/entitlements": () => ({ body: entitlementsOf("ada@example.com") }),
      "POST /apps/app_1/feature-flags": saving.answer,
      "POST /apps/app_1/feature-flags/f1/delete": deleting.answer,
    })
    const { reload } = show()
    const user = userEvent.setup()
    const betaRow = screen.getByRole("article", { name: "Beta launcher" })
    expect(within(betaRow).getByText("40% rollout")).toBeTruthy()
    expect(within(betaRow).getByText("pro")).toBeTruthy()
    const darkRow = screen.getByRole("article", { name: "Dark Mode" })
    expect(within(darkRow).getByText("Disabled")).toBeTruthy()
    expect(within(darkRow).getByText("100% rollout")).toBeTruthy()

    await user.click(within(betaRow).getByRole("button", { name: "Edit" }))
    expect((screen.getByLabelText("Tier filter") as HTMLInputElement).value).toBe("pro")
    await user.click(screen.getByRole("button", { name: "Update flag" }))
    const saveButton = await screen.findByRole("button", { name: "Saving..." })
    expect((saveButton as HTMLButtonElement).disabled).toBe(true)
    await waitFor(() => expect(posts()).toHaveLength(1))
    expect(bodyOf(posts()[0])).toMatchObject({ id: "f1", rollout_percent: 40, tier_filter: "pro" })
    saving.release({ status: 400, body: { message: "Code taken." } })
    await screen.findByRole("button", { name: "Update flag" })

    await user.click(within(betaRow).getByRole("button", { name: "Delete" }))
    expect(within(betaRow).getByRole("button", { name: "Deleting..." })).toBeTruthy()
    expect((within(darkRow).getByRole("button", { name: "Delete" }) as HTMLButtonElement).disabled).toBe(false)
    deleting.release({ body: {} })
    await waitFor(() => expect(reload).toHaveBeenCalledTimes(1))
    expect(screen.getByRole("button", { name: "Create flag" })).toBeTruthy()
  })

  it("shows read-only users the same sections with disabled fields, and Edit still fills the form", async () => {
    service.routes({ "GET /apps/app_1/keys/1/entitlements": () => ({ body: entitlementsOf("") }) })
    show({ workspace: workspace({ permissions: { view_growth: true } }) })
    const user = userEvent.setup()
    expect((screen.getByLabelText("Code") as HTMLInputElement).disabled).toBe(true)
    expect((screen.getByRole("button", { name: "Create flag" }) as HTMLButtonElement).disabled).toBe(true)
    expect((screen.getByRole("button", { name: "Create Policy" }) as HTMLButtonElement).disabled).toBe(true)
    await user.click(within(screen.getByRole("article", { name: "Beta launcher" })).getByRole("button", { name: "Edit" }))
    expect((screen.getByLabelText("Code") as HTMLInputElement).value).toBe("beta_launcher")
    expect((screen.getByRole("button", { name: "Update flag" }) as HTMLButtonElement).disabled).toBe(true)
    await screen.findByText("support_chat")
    expect((screen.getByRole("button", { name: "Grant entitlement" }) as HTMLButtonElement).disabled).toBe(true)
  })
})

describe("per-key entitlements", () => {
  it("asks nothing without keys", () => {
    show({ keys: [] })
    expect(screen.getByText("Generate a key first")).toBeTruthy()
    expect(screen.queryByLabelText("Inspect key")).toBeNull()
    expect(service.requests).toHaveLength(0)
  })

  it("shows the inspected key and drops a late answer for a key no longer inspected", async () => {
    const first = held()
    service.routes({
      "GET /apps/app_1/keys/1/entitlements": first.answer,
      "GET /apps/app_1/keys/k2/entitlements": () => ({
        body: entitlementsOf("bo@example.com", {
          b: { code: "zeta", name: "", enabled: true, bucket: 0 },
          a: { code: "alpha", name: "Alpha", enabled: false, reasons: ["tier pro not in enterprise", "region GB not in US"], bucket: 73 },
        }),
      }),
    })
    show()
    const user = userEvent.setup()
    await user.selectOptions(screen.getByLabelText("Inspect key"), "k2")
    await screen.findByText("bo@example.com")
    first.release({ body: entitlementsOf("late@example.com") })
    await new Promise((ok) => setTimeout(ok, 50))
    expect(screen.queryByText("late@example.com")).toBeNull()

    expect(screen.getByText("Pro")).toBeTruthy()
    expect(screen.getByText("Stable")).toBeTruthy()
    const row = screen.getByRole("row", { name: /support_chat/ })
    expect(within(row).getByText("Start: -")).toBeTruthy()
    expect(within(row).getByText("End: 2026-02-01T00:00:00Z")).toBeTruthy()
    expect(within(row).getByText("-")).toBeTruthy()

    const preview = within(screen.getByRole("list", { name: "Resolved feature preview" })).getAllByRole("listitem")
    expect(preview.map((item) => item.getAttribute("aria-label"))).toEqual(["Alpha", "zeta"])
    expect(within(preview[0]).getByText("flag · tier pro not in enterprise, region GB not in US")).toBeTruthy()
    expect(within(preview[0]).getByText("bucket 73")).toBeTruthy()
    expect(within(preview[1]).getByText("bucket 0")).toBeTruthy()
    expect(within(preview[1]).getByText("Active")).toBeTruthy()
  })

  it("follows the keys input when the inspected key vanishes", async () => {
    service.routes({
      "GET /apps/app_1/keys/1/entitlements": () => ({ body: entitlementsOf("one@example.com") }),
      "GET /apps/app_1/keys/k2/entitlements": () => ({ body: entitlementsOf("two@example.com") }),
      "GET /apps/app_1/keys/k3/entitlements": () => ({ body: entitlementsOf("three@example.com") }),
    })
    const view = show()
    const user = userEvent.setup()
    await screen.findByText("one@example.com")
    await user.selectOptions(screen.getByLabelText("Inspect key"), "k2")
    await screen.findByText("two@example.com")
    view.rerenderWith({ keys: [{ id: "k3", key: "DEMO-THREE" }, keys[1]] })
    expect((screen.getByLabelText("Inspect key") as HTMLSelectElement).value).toBe("k2")
    view.rerenderWith({ keys: [{ id: "k3", key: "DEMO-THREE" }] })
    await screen.findByText("three@example.com")
  })

  it("grants to the inspected key, then loads its entitlements and the record again", async () => {
    let loads = 0
    service.routes({
      "GET /apps/app_1/keys/1/entitlements": () => ({ body: entitlementsOf(`load${++loads}@example.com`) }),
      "POST /apps/app_1/keys/1/entitlements": () => ({ body: {} }),
      "POST /apps/app_1/entitlements/e1/delete": () => ({ status: 500, body: {} }),
    })
    const { setMessage, reload } = show()
    const user = userEvent.setup()
    await screen.findByText("load1@example.com")
    const form = screen.getByRole("form", { name: "Entitlement" })
    await user.type(within(form).getByLabelText("Feature code"), "support_chat")
    await user.click(within(form).getByRole("button", { name: "Grant entitlement" }))
    await screen.findByText("load2@example.com")
    expect(setMessage).toHaveBeenCalledWith({ tone: "ok", text: "Entitlement saved." })
    expect(reload).toHaveBeenCalledTimes(1)
    expect(bodyOf(posts()[0])).toEqual({
      feature_code: "support_chat", source: "manual", enabled: true, starts_at: null, expires_at: null, config: { value: true },
    })

    await user.click(within(screen.getByRole("row", { name: /support_chat/ })).getByRole("button", { name: "Edit" }))
    expect((within(form).getByLabelText("Expires at") as HTMLInputElement).value).toBe("2026-02-01T00:00")
    expect((within(form).getByLabelText("Source label") as HTMLInputElement).value).toBe("manual")
    await user.click(within(screen.getByRole("row", { name: /support_chat/ })).getByRole("button", { name: "Delete" }))
    await waitFor(() => expect(setMessage).toHaveBeenLastCalledWith({ tone: "error", text: "Request failed with status 500." }))
    // A failed delete keeps the form as it was.
    expect(within(form).getByRole("button", { name: "Update entitlement" })).toBeTruthy()
  })

  it("never posts a grant being edited under another key once the inspected key changes", async () => {
    service.routes({
      "GET /apps/app_1/keys/1/entitlements": () => ({ body: entitlementsOf("one@example.com") }),
      "GET /apps/app_1/keys/k2/entitlements": () => ({ body: { key: { customer_email: "two@example.com" }, entitlements: [] } }),
      "POST /apps/app_1/keys/k2/entitlements": () => ({ body: {} }),
    })
    show()
    const user = userEvent.setup()
    await screen.findByText("one@example.com")
    await user.click(within(screen.getByRole("row", { name: /support_chat/ })).getByRole("button", { name: "Edit" }))
    const form = screen.getByRole("form", { name: "Entitlement" })
    expect(within(form).getByRole("button", { name: "Update entitlement" })).toBeTruthy()
    await user.selectOptions(screen.getByLabelText("Inspect key"), "k2")
    await screen.findByText("two@example.com")
    await user.type(within(form).getByLabelText("Feature code"), "priority_support")
    await user.click(within(form).getByRole("button", { name: "Grant entitlement" }))
    await waitFor(() => expect(posts()).toHaveLength(1))
    expect(bodyOf(posts()[0])).not.toHaveProperty("id")
    expect(bodyOf(posts()[0]).feature_code).toBe("priority_support")
  })

  it("shows a failed load as a failure with a way to try again, not as a key with nothing", async () => {
    let fail = true
    service.routes({
      "GET /apps/app_1/keys/1/entitlements": () => (fail ? { status: 503, body: { message: "Service resting." } } : { body: entitlementsOf("ada@example.com") }),
    })
    const { setMessage } = show()
    await screen.findByText("Service resting.")
    expect(setMessage).toHaveBeenCalledWith({ tone: "error", text: "Service resting." })
    expect(screen.queryByText("Choose a key")).toBeNull()
    expect(screen.queryByText("No entitlements")).toBeNull()
    fail = false
    await userEvent.setup().click(screen.getByRole("button", { name: "Try again" }))
    await screen.findByText("ada@example.com")
    expect(screen.queryByText("Service resting.")).toBeNull()
  })
})

describe("date-time fields", () => {
  it("mark themselves empty while empty, so no engine shows a date that is not set", async () => {
    service.routes({ "GET /apps/app_1/keys/1/entitlements": () => ({ body: entitlementsOf("ada@example.com") }) })
    show()
    const user = userEvent.setup()
    const starts = screen.getAllByLabelText("Starts at")[0] as HTMLInputElement
    expect(starts.type).toBe("datetime-local")
    expect(starts.hasAttribute("data-empty")).toBe(true)
    await user.type(starts, "2026-12-17T12:30")
    expect(starts.value).toBe("2026-12-17T12:30")
    expect(starts.hasAttribute("data-empty")).toBe(false)
  })
})
