import { describe, expect, it } from "vitest"
import { appPath } from "./model"

describe("request paths", () => {
  it("keeps each identifier one path segment", () => {
    expect(appPath("app_1", "keys")).toBe("/apps/app_1/keys")
    expect(appPath("a/b?c#d", "keys", encodeURIComponent("k 1"), "pause")).toBe("/apps/a%2Fb%3Fc%23d/keys/k%201/pause")
  })
})
