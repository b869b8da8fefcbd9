import { describe, expect, it } from "vitest"
import { ApiError } from "../foundation/api"
import { appPath, appsFrom, failureText, messageOr } from "./model"

describe("request paths", () => {
  it("keeps each identifier one path segment", () => {
    expect(appPath("app_1", "keys")).toBe("/apps/app_1/keys")
    expect(appPath("a/b?c#d", "keys", encodeURIComponent("k 1"), "pause")).toBe("/apps/a%2Fb%3Fc%23d/keys/k%201/pause")
  })
})

describe("service records", () => {
  it("reads the apps list defensively", () => {
    expect(appsFrom(null)).toEqual([])
    expect(appsFrom({ apps: "x" })).toEqual([])
    expect(appsFrom({ apps: [{ id: 7, name: "A" }, null, "x"] })).toEqual([{ id: "7", name: "A" }])
  })
})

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
