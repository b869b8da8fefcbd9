import { describe, expect, it } from "vitest"
import { ApiError } from "./api"
import { failureText, messageOr } from "./notices"

describe("notice texts", () => {
  it.each([
    [{ message: "Saved." }, "Saved."],
    [{ message: "" }, "Done."],
    [{ message: 3 }, "Done."],
    [null, "Done."],
  ])("success %o reads %s", (body, text) => {
    expect(messageOr(body, "Done.")).toBe(text)
  })

  it.each([
    [new ApiError("App not found.", 404, null), "App not found."],
    [new TypeError("Failed to fetch"), "Failed to fetch"],
    [new Error(""), "Failed."],
    ["host bridge unavailable", "Failed."],
    [undefined, "Failed."],
  ])("failure %o reads %s", (failure, text) => {
    expect(failureText(failure, "Failed.")).toBe(text)
  })
})
