import { describe, expect, it } from "vitest"
import { appsFrom } from "./apps"

describe("the apps list", () => {
  it("reads the list defensively, the id always as text", () => {
    expect(appsFrom(null)).toEqual([])
    expect(appsFrom({ apps: "x" })).toEqual([])
    expect(appsFrom({ apps: [{ id: 7, name: "A" }, null, "x"] })).toEqual([{ id: "7", name: "A" }])
  })

  it("leaves out an app that no request path could name", () => {
    expect(appsFrom({ apps: [{ name: "No id" }, { id: null }, { id: "" }, { id: "app_1" }] })).toEqual([{ id: "app_1" }])
  })
})
