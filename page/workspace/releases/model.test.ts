import { describe, expect, it } from "vitest"
import { invalidFields } from "../../foundation/forms"
import { channelBody, channelBounds, channelFormFrom, MANIFEST_ERROR, readReleases, rolloutText, shownChannel, type ChannelForm } from "./model"

const form = (fields: Partial<ChannelForm> = {}): ChannelForm => ({ ...channelFormFrom(null), ...fields })

describe("the channel body", () => {
  it.each([
    { name: "empty rollout sends 100", fields: { rollout: "" }, want: { rollout_percent: 100 } },
    { name: "blank rollout sends 100", fields: { rollout: "  " }, want: { rollout_percent: 100 } },
    { name: "zero stays zero", fields: { rollout: "0" }, want: { rollout_percent: 0 } },
    { name: "twenty", fields: { rollout: "20" }, want: { rollout_percent: 20 } },
    { name: "texts as typed", fields: { version: " 1.5.0 ", downloadUrl: " /dl ", minVersion: "1.4.0 ", entitlementFilter: "beta_launcher, pro", cohortFilter: "qa-team ", releaseNotes: " notes\n" },
      want: { current_version: " 1.5.0 ", download_url: " /dl ", min_required_version: "1.4.0 ", entitlement_filter: "beta_launcher, pro", cohort_filter: "qa-team ", release_notes: " notes\n" } },
    { name: "empty manifest is an empty object", fields: { manifest: "" }, want: { manifest: {} } },
    { name: "blank manifest is an empty object", fields: { manifest: " \n " }, want: { manifest: {} } },
    { name: "manifest object", fields: { manifest: '{"sha256":"ab","size":3}' }, want: { manifest: { sha256: "ab", size: 3 } } },
    { name: "the form's channel", fields: { channel: "beta" }, want: { channel: "beta" } },
  ])("$name", ({ fields, want }) => {
    expect(channelBody(form(fields))).toMatchObject(want)
  })

  it.each(["[1,2]", "42", '"text"', "null", "{broken", "true"])("refuses the manifest %s before sending", (manifest) => {
    expect(() => channelBody(form({ manifest }))).toThrow(MANIFEST_ERROR)
  })

  it("sends exactly the nine members", () => {
    expect(Object.keys(channelBody(form())).sort()).toEqual(
      ["channel", "cohort_filter", "current_version", "download_url", "entitlement_filter", "manifest", "min_required_version", "release_notes", "rollout_percent"],
    )
  })
})

describe("the rollout range check", () => {
  it.each([
    ["", true], ["0", true], ["100", true], ["55", true], [" 7 ", true],
    ["101", false], ["-1", false], ["12.5", false], ["abc", false], ["1e1", false], ["50%", false],
  ])("%j is valid: %s", (text, valid) => expect(invalidFields(channelBounds, form({ rollout: text }))).toEqual(valid ? [] : ["rollout"]))
})

describe("channel records and the shown channel", () => {
  const releases = readReleases({
    releases: {
      channels: [
        { channel: "stable", current_version: "2.4.1", rollout_percent: 0, manifest: { a: 1 } },
        { channel: "beta", current_version: "2.5.0", manifest: [1] },
        "not a record",
      ],
      history: [{ id: 7, channel: "beta", version: "" }],
    },
  })

  it("reads records defensively", () => {
    expect(releases.channels).toHaveLength(2)
    expect(releases.channels[1]).toMatchObject({ rollout_percent: null, manifest: null, download_url: "" })
    expect(releases.history[0]).toMatchObject({ id: "7", version: "", rollout_percent: null })
    expect(readReleases({})).toEqual({ channels: [], history: [] })
  })

  it("shows 100% for a channel without rollout and 0% for zero", () => {
    expect(rolloutText(releases.channels[1].rollout_percent)).toBe("100%")
    expect(rolloutText(releases.channels[0].rollout_percent)).toBe("0%")
  })

  it.each([
    { selected: "beta", want: "beta" },
    { selected: "alpha", want: "stable" },
    { selected: "", want: "stable" },
  ])("selected $selected shows $want", ({ selected, want }) => {
    expect(shownChannel(releases.channels, selected)?.channel).toBe(want)
  })

  it("fills the form from the record, or edits stable with rollout 100 when there is none", () => {
    expect(channelFormFrom(releases.channels[0])).toMatchObject({ channel: "stable", version: "2.4.1", rollout: "0", manifest: '{\n  "a": 1\n}' })
    expect(channelFormFrom(releases.channels[1])).toMatchObject({ rollout: "100", manifest: "{}" })
    expect(shownChannel([], "beta")).toBeNull()
    expect(channelFormFrom(null)).toEqual({
      channel: "stable", version: "", downloadUrl: "", minVersion: "", rollout: "100", entitlementFilter: "", cohortFilter: "", releaseNotes: "", manifest: "{}",
    })
  })
})
