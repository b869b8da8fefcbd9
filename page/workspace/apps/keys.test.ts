import { describe, expect, it } from "vitest"
import { invalidFields } from "../../foundation/forms"
import { generateBody, generateBounds, generatedNotice, initialGenerateForm, keyActions, keyStatus } from "./keys"
import type { KeyRecord } from "./model"

describe("key status and actions", () => {
  const active: KeyRecord = { id: 1 }
  const paused: KeyRecord = { id: 2, paused: true }
  const revoked: KeyRecord = { id: 3, revoked: true }
  const revokedAndPaused: KeyRecord = { id: 4, revoked: true, paused: true }

  it.each([
    [active, "Active", "ok"],
    [paused, "Paused", "warn"],
    [revoked, "Revoked", "error"],
    [revokedAndPaused, "Revoked", "error"],
  ])("status of %o is %s (%s)", (key, label, tone) => {
    expect(keyStatus(key)).toEqual({ label, tone })
  })

  it.each([
    [active, "website", ["Revoke", "Pause", "Reset HWID", "Reset IP"]],
    [active, "game", ["Revoke", "Pause", "Reset HWID"]],
    [paused, "website", ["Revoke", "Resume", "Reset HWID", "Reset IP"]],
    [revoked, "website", ["Reset HWID", "Reset IP"]],
    [revokedAndPaused, "api", ["Reset HWID"]],
    [active, undefined, ["Revoke", "Pause", "Reset HWID"]],
  ])("key %o of a %s app offers %o", (key, useCase, labels) => {
    expect(keyActions(key, useCase).map((button) => button.label)).toEqual(labels)
  })
})

describe("generation form", () => {
  it("builds the body from the texts, empty numbers included", () => {
    expect(generateBody({ quantity: "5", prefix: "AB", duration: "90", maxActivations: "3", note: " wave 1 " })).toEqual({
      qty: 5,
      duration_days: 90,
      max_activations: 3,
      note: " wave 1 ",
      prefix: "AB",
    })
    expect(generateBody({ quantity: "", prefix: "", duration: "", maxActivations: "", note: "" })).toEqual({
      qty: 0,
      duration_days: null,
      max_activations: 0,
      note: "",
      prefix: "",
    })
  })

  it.each([
    [{}, []],
    [{ quantity: "", duration: "", maxActivations: "" }, []],
    [{ quantity: "200", duration: "3650", maxActivations: "50" }, []],
    [{ quantity: "0" }, ["quantity"]],
    [{ quantity: "201" }, ["quantity"]],
    [{ quantity: "1.5" }, ["quantity"]],
    [{ duration: "3651" }, ["duration"]],
    [{ duration: "-1", maxActivations: "51" }, ["duration", "maxActivations"]],
    [{ maxActivations: "abc" }, ["maxActivations"]],
  ])("with %o the invalid fields are %o", (change, fields) => {
    expect(invalidFields(generateBounds, { ...initialGenerateForm, ...change })).toEqual(fields)
  })
})

describe("generation notice", () => {
  it.each([
    [{ message: "Generated 2 keys.", generated: ["K-1", "K-2"] }, "Generated 2 keys. First key: K-1"],
    [{ generated: ["K-1"] }, "Generated keys. First key: K-1"],
    [{ generated: [] }, "Generated keys."],
    [{ message: "", generated: "K-1" }, "Generated keys."],
    [null, "Generated keys."],
  ])("%o reads %s", (body, text) => {
    expect(generatedNotice(body)).toBe(text)
  })
})
