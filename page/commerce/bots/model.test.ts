import { describe, expect, it } from "vitest"
import { integrationsFrom, nextSelection, saveBody, testNotice, toggleEvent, type EventOption } from "./model"

const a: EventOption = { code: "a", label: "A", locked: false }
const b: EventOption = { code: "b", label: "B", locked: false }
const fixed: EventOption = { code: "security_alert", label: "Security", locked: true }

describe("toggleEvent", () => {
  it.each([
    { name: "unticked joins at the end", events: ["x"], option: a, readOnly: false, expected: ["x", "a"] },
    { name: "ticked leaves, order of the rest kept", events: ["b", "a", "x"], option: a, readOnly: false, expected: ["b", "x"] },
    { name: "locked option never ticks", events: [], option: fixed, readOnly: false, expected: [] },
    { name: "locked option never unticks", events: ["security_alert"], option: fixed, readOnly: false, expected: ["security_alert"] },
    { name: "read-only user changes nothing", events: ["a"], option: a, readOnly: true, expected: ["a"] },
  ])("$name", ({ events, option, readOnly, expected }) => {
    expect(toggleEvent(events, option, readOnly)).toEqual(expected)
  })

  it("ticking B then A with options A, B sends B before A", () => {
    expect(toggleEvent(toggleEvent([], b, false), a, false)).toEqual(["b", "a"])
  })
})

describe("the integrations record", () => {
  it("reads missing and mistyped members as empty, and keeps options in the service's order", () => {
    const record = integrationsFrom({
      app: { id: 7, name: "Nova", can_edit: true },
      integrations: {
        webhook_url: 42,
        telegram_chat_id: "-100",
        bot_alert_events: ["b", 3, "a"],
        bot_event_options: [{ code: "b", label: "B" }, { label: "no code" }, { code: "a", locked: true }],
      },
    })
    expect(record.app?.id).toBe("7")
    expect(record.settings).toEqual({
      webhook_url: "", discord_webhook_url: "", telegram_bot_token: "", telegram_chat_id: "-100", bot_alert_prefix: "", bot_alert_events: ["b", "a"],
    })
    expect(record.options).toEqual([{ code: "b", label: "B", locked: false }, { code: "a", label: "a", locked: true }])
    expect(record.botApi).toEqual({ test_endpoint: "", notify_endpoint: "", sample_test_payload: {}, sample_notify_payload: {} })
    expect(integrationsFrom(null).app).toBeNull()
  })

  it("sends the six settings in their order and nothing else", () => {
    const body = saveBody({ ...integrationsFrom({}).settings, bot_alert_prefix: "NOVA", extra: 1 } as never)
    expect(Object.keys(body)).toEqual(["webhook_url", "discord_webhook_url", "telegram_bot_token", "telegram_chat_id", "bot_alert_prefix", "bot_alert_events"])
  })
})

describe("picker and notices", () => {
  const apps = [{ id: "one" }, { id: "two" }]
  it.each([
    ["two", apps, "two"],
    ["gone", apps, "one"],
    ["", apps, "one"],
    ["one", [], ""],
  ] as const)("selection %s in a list of %j becomes %s", (selected, list, expected) => {
    expect(nextSelection(list, selected)).toBe(expected)
  })

  it.each([
    [{ message: "Sent.", channels: { discord: "ok", telegram: "ok" } }, "Sent. (discord, telegram)"],
    [{ message: "Sent." }, "Sent."],
    [{ channels: { webhook: true } }, "Test message sent. (webhook)"],
    [{ message: "Sent.", channels: ["discord"] }, "Sent."],
  ])("test answer %j reads %s", (reply, text) => {
    expect(testNotice(reply)).toBe(text)
  })
})
