import { cleanup, render, screen, waitFor, within } from "@testing-library/preact"
import userEvent from "@testing-library/user-event"
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest"
import { held, startFakeService, type FakeService, type Recorded } from "../../test/fakeService"
import { BotsView } from "./BotsView"

let service: FakeService
beforeEach(async () => {
  localStorage.clear()
  service = await startFakeService()
})
afterEach(async () => {
  cleanup()
  await service.close()
})

const nova = { id: "nova", name: "Nova", use_case: "game", access_source: "owner", access_role: "owner", created_at: "2026-01-02" }
const orbit = { id: "orbit", name: "Orbit", use_case: "website", access_source: "team", access_role: "viewer", created_at: "" }

const options = [
  { code: "security_alert", label: "Security alerts", locked: true },
  { code: "key_revoked", label: "Key revoked or paused", locked: false },
  { code: "order_paid", label: "Order paid", locked: false },
]

function recordOf(app: object, settings: object = {}) {
  return {
    app,
    integrations: {
      webhook_url: "", discord_webhook_url: "", telegram_bot_token: "", telegram_chat_id: "", bot_alert_prefix: "",
      bot_alert_events: ["security_alert"], bot_event_options: options, ...settings,
    },
    bot_api: {
      test_endpoint: "/api/x/test", notify_endpoint: "/api/x/notify",
      sample_test_payload: { channel: "both" }, sample_notify_payload: { event: "custom_alert" },
    },
  }
}

const owner = { ...nova, can_edit: true, is_owner: true }
const bodyOf = (request: Recorded) => JSON.parse(request.body)
const posts = (path: string) => service.requests.filter((r) => r.method === "POST" && r.path.endsWith(path))

function show() {
  const setMessage = vi.fn()
  const view = render(<BotsView token="t" refreshToken={0} setMessage={setMessage} />)
  return { ...view, setMessage, rerenderWith: (refreshToken: number) => view.rerender(<BotsView token="t" refreshToken={refreshToken} setMessage={setMessage} />) }
}

const region = (name: string) => screen.getByRole("region", { name })
const lastNotice = (setMessage: ReturnType<typeof vi.fn>) => setMessage.mock.calls.at(-1)?.[0]

describe("picker", () => {
  it("with no apps shows the note and the Bots card", async () => {
    service.routes({ "GET /apps": () => ({ body: { apps: [] } }) })
    show()
    await screen.findByText("Create an app first")
    expect(screen.getByText("0 total")).toBeTruthy()
    expect(screen.getByRole("heading", { name: "Bots" })).toBeTruthy()
    expect(service.calls()).toEqual(["GET /apps"])
    expect(screen.queryByText("Loading bots and webhooks…")).toBeNull()
  })

  it("groups the apps, selects the first and keeps the selection across a refresh", async () => {
    service.routes({
      "GET /apps": () => ({ body: { apps: [nova, orbit] } }),
      "GET /apps/nova/integrations": () => ({ body: recordOf(owner) }),
      "GET /apps/orbit/integrations": () => ({ body: recordOf({ ...orbit, can_edit: false }) }),
    })
    const { rerenderWith } = show()
    await screen.findByRole("heading", { name: "Configure delivery channels" })
    expect(screen.queryByText("Create an app first")).toBeNull()
    expect(screen.getByRole("heading", { name: "Owned by you" })).toBeTruthy()
    expect(screen.getByRole("heading", { name: "Shared with you" })).toBeTruthy()
    expect(screen.getByRole("button", { name: /Nova/ }).getAttribute("aria-current")).toBe("true")
    await userEvent.setup().click(screen.getByRole("button", { name: /Orbit/ }))
    await waitFor(() => expect(service.calls()).toContain("GET /apps/orbit/integrations"))
    rerenderWith(1)
    await waitFor(() => expect(service.calls().filter((c) => c === "GET /apps")).toHaveLength(2))
    await waitFor(() => expect(service.calls().filter((c) => c === "GET /apps/orbit/integrations")).toHaveLength(2))
    expect(screen.getByRole("button", { name: /Orbit/ }).getAttribute("aria-current")).toBe("true")
  })

  it("never shows a late record under another app, and saves to the app shown", async () => {
    const novaRecord = held()
    service.routes({
      "GET /apps": () => ({ body: { apps: [nova, orbit] } }),
      "GET /apps/nova/integrations": novaRecord.answer,
      "GET /apps/orbit/integrations": () => ({ body: recordOf({ ...orbit, can_edit: true }, { webhook_url: "https://orbit.example/hook" }) }),
      "POST /apps/orbit/integrations": (request) => ({ body: recordOf({ ...orbit, can_edit: true }, bodyOf(request)) }),
    })
    show()
    await screen.findByText("Loading bots and webhooks…")
    await userEvent.setup().click(screen.getByRole("button", { name: /Orbit/ }))
    await waitFor(() => expect((screen.getByLabelText("Webhook URL") as HTMLInputElement).value).toBe("https://orbit.example/hook"))
    novaRecord.release({ body: recordOf(owner, { webhook_url: "https://nova.example/hook" }) })
    await new Promise((ok) => setTimeout(ok, 50))
    expect((screen.getByLabelText("Webhook URL") as HTMLInputElement).value).toBe("https://orbit.example/hook")
    await userEvent.setup().click(within(region("Webhook")).getByRole("button", { name: "Save" }))
    await waitFor(() => expect(posts("/integrations")).toHaveLength(1))
    expect(posts("/integrations")[0].path).toContain("/apps/orbit/integrations")
  })
})

describe("loading", () => {
  it("shows a failed settings load as a failure with a way to try again, not as loading for good", async () => {
    let fail = true
    service.routes({
      "GET /apps": () => ({ body: { apps: [nova] } }),
      "GET /apps/nova/integrations": () => (fail ? { status: 502, body: { message: "Gateway resting." } } : { body: recordOf(owner) }),
    })
    const { setMessage } = show()
    await screen.findByText("Gateway resting.")
    expect(lastNotice(setMessage)).toEqual({ tone: "error", text: "Gateway resting." })
    expect(screen.queryByText("Loading bots and webhooks…")).toBeNull()
    fail = false
    await userEvent.setup().click(screen.getByRole("button", { name: "Try again" }))
    await screen.findByRole("region", { name: "Webhook" })
    expect(screen.queryByText("Gateway resting.")).toBeNull()
  })
})

describe("channel settings", () => {
  it("saves all six settings from any card, upper-cases the prefix and shows what the service stored", async () => {
    service.routes({
      "GET /apps": () => ({ body: { apps: [nova] } }),
      "GET /apps/nova/integrations": () => ({ body: recordOf(owner, { telegram_bot_token: "123:AAE…", telegram_chat_id: "-1" }) }),
      "POST /apps/nova/integrations": (request) => ({
        body: { ...recordOf(owner, { ...bodyOf(request), telegram_bot_token: "123:AAE…" }), message: "Bot settings saved." },
      }),
    })
    const { setMessage } = show()
    const user = userEvent.setup()
    const chat = await screen.findByLabelText("Chat ID")
    await user.clear(chat)
    await user.type(chat, "-1001234567890")
    await user.type(screen.getByLabelText("Bot message prefix"), "nova")
    expect((screen.getByLabelText("Bot message prefix") as HTMLInputElement).value).toBe("NOVA")
    await user.click(screen.getByRole("checkbox", { name: "Order paid" }))
    await user.click(screen.getByRole("checkbox", { name: "Key revoked or paused" }))
    await user.type(screen.getByLabelText("Webhook URL"), "https://nova.example/hook")
    const saving = held()
    service.routes({
      "GET /apps": () => ({ body: { apps: [nova] } }),
      "POST /apps/nova/integrations": saving.answer,
    })
    await user.click(within(region("Webhook")).getByRole("button", { name: "Save" }))
    await within(region("Webhook")).findByRole("button", { name: "Saving…" })
    expect((within(region("Discord bot")).getByRole("button", { name: "Save" }) as HTMLButtonElement).disabled).toBe(false)
    await waitFor(() => expect(posts("/integrations")).toHaveLength(1))
    const sent = bodyOf(posts("/integrations")[0])
    expect(sent).toEqual({
      webhook_url: "https://nova.example/hook",
      discord_webhook_url: "",
      telegram_bot_token: "123:AAE…",
      telegram_chat_id: "-1001234567890",
      bot_alert_prefix: "NOVA",
      bot_alert_events: ["security_alert", "order_paid", "key_revoked"],
    })
    saving.release({ body: { ...recordOf(owner, { ...sent, bot_alert_prefix: "stored" }), message: "Bot settings saved." } })
    await waitFor(() => expect(lastNotice(setMessage)).toEqual({ tone: "ok", text: "Bot settings saved." }))
    expect((screen.getByLabelText("Bot message prefix") as HTMLInputElement).value).toBe("stored")
    expect(within(region("Webhook")).getByRole("button", { name: "Save" })).toBeTruthy()
  })

  it("keeps locked chips inert and shows the card's own text when the answer has no message", async () => {
    service.routes({
      "GET /apps": () => ({ body: { apps: [nova] } }),
      "GET /apps/nova/integrations": () => ({ body: recordOf(owner) }),
      "POST /apps/nova/integrations": (request) => ({ body: recordOf(owner, bodyOf(request)) }),
    })
    const { setMessage } = show()
    const locked = (await screen.findByRole("checkbox", { name: "Security alerts" })) as HTMLInputElement
    expect(locked.checked).toBe(true)
    expect(locked.disabled).toBe(true)
    expect(locked.closest("label")?.className).toContain("locked")
    await userEvent.setup().click(screen.getByRole("button", { name: "Save alert controls" }))
    await waitFor(() => expect(lastNotice(setMessage)).toEqual({ tone: "ok", text: "Alert controls saved." }))
  })

  it("sends a live test and names the channels that took it", async () => {
    service.routes({
      "GET /apps": () => ({ body: { apps: [nova] } }),
      "GET /apps/nova/integrations": () => ({ body: recordOf(owner) }),
      "POST /apps/nova/integrations/test": () => ({ body: { message: "Test message sent.", channels: { discord: "delivered", telegram: "delivered" } } }),
    })
    const { setMessage } = show()
    const test = await screen.findByRole("region", { name: "Send a live test" })
    await userEvent.setup().selectOptions(within(test).getByLabelText("Channel"), "discord")
    await userEvent.setup().click(within(test).getByRole("button", { name: "Send live test" }))
    await waitFor(() => expect(lastNotice(setMessage)).toEqual({ tone: "ok", text: "Test message sent. (discord, telegram)" }))
    expect(bodyOf(posts("/test")[0])).toEqual({ channel: "discord", title: "Bot connection test", message: "Your Corvane bot connection is working." })
  })

  it("reads manual alert metadata as key: value lines, and refuses unreadable metadata before sending", async () => {
    service.routes({
      "GET /apps": () => ({ body: { apps: [nova] } }),
      "GET /apps/nova/integrations": () => ({ body: recordOf(owner) }),
      "POST /apps/nova/integrations/notify": () => ({ status: 400, body: { message: "Title is required." } }),
    })
    const { setMessage } = show()
    const alert = await screen.findByRole("region", { name: "Send a manual alert" })
    const user = userEvent.setup()
    const metadata = within(alert).getByLabelText("Metadata (JSON or key: value lines)")
    for (const [text, error] of [
      ["[1, 2]", "Metadata must be JSON or one key: value pair per line."],
      ["region:", "Each metadata line must look like key: value."],
    ]) {
      await user.clear(metadata)
      await user.type(metadata, text.replace(/[[{]/g, "$&$&"))
      await user.click(within(alert).getByRole("button", { name: "Send manual alert" }))
      await waitFor(() => expect(lastNotice(setMessage)).toEqual({ tone: "error", text: error }))
    }
    expect(posts("/notify")).toHaveLength(0)
    await user.clear(metadata)
    await user.type(metadata, "region: eu{Enter}region: us{Enter}plan: pro")
    await user.click(within(alert).getByRole("button", { name: "Send manual alert" }))
    await waitFor(() => expect(lastNotice(setMessage)).toEqual({ tone: "error", text: "Title is required." }))
    expect(bodyOf(posts("/notify")[0])).toEqual({
      channel: "both", event: "custom_alert", title: "Manual alert", message: "This alert was sent from the desktop app.",
      metadata: { region: "us", plan: "pro" },
    })
  })

  it("shows a viewer every setting with every control disabled and the read-only note", async () => {
    service.routes({
      "GET /apps": () => ({ body: { apps: [orbit] } }),
      "GET /apps/orbit/integrations": () => ({ body: recordOf({ ...orbit, can_edit: false }, { webhook_url: "https://orbit.example/hook" }) }),
    })
    show()
    await screen.findByText("Save a Discord or Telegram channel with editor access before sending a test.")
    const settings = [region("Configure delivery channels"), region("Alert controls"), region("Send a live test"), region("Send a manual alert")]
    const controls = settings.flatMap((r) => [
      ...within(r).queryAllByRole("textbox"), ...within(r).queryAllByRole("checkbox"), ...within(r).queryAllByRole("button"), ...within(r).queryAllByRole("combobox"),
    ])
    expect(controls.length).toBeGreaterThan(15)
    for (const control of controls) expect((control as HTMLInputElement).disabled, control.outerHTML).toBe(true)
    expect((screen.getByLabelText("Bot token") as HTMLInputElement).disabled).toBe(true)
    expect((screen.getByLabelText("Webhook URL") as HTMLInputElement).value).toBe("https://orbit.example/hook")
    expect(screen.getByText("POST /api/x/test")).toBeTruthy()
  })
})
