import { describe, expect, it } from "vitest"
import { appGroups } from "./AppPicker"
import type { AppRecord } from "./views"

describe("app groups", () => {
  const mine: AppRecord = { id: "1", access_source: "owner" }
  const legacy: AppRecord = { id: "2" } // older records carry no source: they are the user's own
  const invited: AppRecord = { id: "3", access_source: "team" }
  const viaReseller: AppRecord = { id: "4", access_source: "reseller" }

  it.each([
    [[], []],
    [[invited, mine, legacy], [["Owned by you", ["1", "2"]], ["Shared with you", ["3"]]]],
    [[viaReseller, invited], [["Shared with you", ["4", "3"]]]],
    [[legacy], [["Owned by you", ["2"]]]],
  ])("%o groups as %o", (apps, groups) => {
    expect(appGroups(apps).map((group) => [group.title, group.apps.map((app) => app.id)])).toEqual(groups)
  })
})
