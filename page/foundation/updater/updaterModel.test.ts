import { describe, expect, it } from "vitest"
import {
  applyProgressEvent,
  checkNoticeText,
  formatPubDate,
  normalizeCheckResult,
  normalizeInstallResult,
  normalizeUpdaterSettings,
  normalizeUpdaterState,
  progressPercent,
  updaterSourceLabel,
  type DownloadProgress,
} from "./updaterModel"

const defaults = { feed_url: "", pubkey: "", auto_check_on_launch: true, auto_install_on_launch: false }

describe("normalizeUpdaterSettings", () => {
  it.each([
    ["a non-object", "nope", defaults],
    ["an array", [1, 2], defaults],
    ["null", null, defaults],
    ["mistyped texts", { feed_url: 5, pubkey: null }, defaults],
    [
      "explicit values",
      { feed_url: "https://x/latest.json", pubkey: "k", auto_check_on_launch: false, auto_install_on_launch: true },
      { feed_url: "https://x/latest.json", pubkey: "k", auto_check_on_launch: false, auto_install_on_launch: true },
    ],
    // Present but falsy is not "missing": it switches the launch check off.
    ["a null launch check", { auto_check_on_launch: null }, { ...defaults, auto_check_on_launch: false }],
    ["truthy non-booleans", { auto_check_on_launch: 0, auto_install_on_launch: "yes" }, { ...defaults, auto_check_on_launch: false, auto_install_on_launch: true }],
  ])("reads %s", (_name, input, want) => {
    expect(normalizeUpdaterSettings(input)).toEqual(want)
  })
})

describe("normalizeUpdaterState", () => {
  it("derives configured from the settings only when the answer has none", () => {
    const filled = { feed_url: "https://x", pubkey: "k" }
    expect(normalizeUpdaterState({ settings: filled }).configured).toBe(true)
    expect(normalizeUpdaterState({ settings: filled, configured: null }).configured).toBe(true)
    expect(normalizeUpdaterState({ settings: { feed_url: "  ", pubkey: "k" } }).configured).toBe(false)
    expect(normalizeUpdaterState({ settings: filled, configured: false }).configured).toBe(false)
    expect(normalizeUpdaterState({ settings: {}, configured: true }).configured).toBe(true)
  })

  it("tells when a key other than the built-in one is in force", () => {
    expect(normalizeUpdaterState({ builtin_key: false, pubkey_id: "3F6046AC7DB08999", builtin_pubkey_id: "F173613AE95D6113" }))
      .toMatchObject({ builtin_key: false, pubkey_id: "3F6046AC7DB08999", builtin_pubkey_id: "F173613AE95D6113" })
    // Anything but an explicit false keeps the built-in key (older hosts do not say).
    for (const builtin_key of [undefined, null, 0, "no"]) expect(normalizeUpdaterState({ builtin_key }).builtin_key).toBe(true)
  })

  it("falls back to the preview version and the browser source", () => {
    expect(normalizeUpdaterState("garbage")).toEqual({
      settings: defaults,
      configured: false,
      current_version: "browser-preview",
      source: "browser",
      builtin_key: true,
      pubkey_id: null,
      builtin_pubkey_id: null,
    })
    expect(normalizeUpdaterState({ current_version: "", source: "somewhere" })).toMatchObject({
      current_version: "browser-preview",
      source: "browser",
    })
  })

  it.each(["saved", "bundled", "empty", "browser"])("keeps the known source %s", (source) => {
    expect(normalizeUpdaterState({ source, current_version: "0.1.0" })).toMatchObject({ source, current_version: "0.1.0" })
  })
})

describe("normalizeCheckResult", () => {
  it("fills every member of an empty answer", () => {
    expect(normalizeCheckResult(undefined)).toEqual({
      configured: false,
      current_version: "browser-preview",
      available: false,
      version: null,
      notes: null,
      pub_date: null,
      download_url: null,
      target: null,
      checked_at: null,
      source: "browser",
      message: null,
      raw_json: null,
      failed_before: false,
    })
  })

  it("keeps empty texts except for the version", () => {
    const result = normalizeCheckResult({ version: "", notes: "", message: "", target: "linux-x86_64", raw_json: [1] })
    expect(result).toMatchObject({ version: null, notes: "", message: "", target: "linux-x86_64", raw_json: null })
  })

  it("passes a full host answer through", () => {
    const raw = { version: "0.2.0", platforms: {} }
    const result = normalizeCheckResult({
      configured: true,
      current_version: "0.1.0",
      available: true,
      version: "0.2.0",
      pub_date: "2026-01-02T03:04:05Z",
      source: "saved",
      raw_json: raw,
    })
    expect(result).toMatchObject({ configured: true, available: true, version: "0.2.0", source: "saved", raw_json: raw })
  })
})

describe("normalizeInstallResult", () => {
  const plain = { failed_before: false, version: null }
  it.each([
    ["no answer", undefined, { success: true, message: "Installing update.", ...plain }],
    ["no success member", { message: "Restarting." }, { success: true, message: "Restarting.", ...plain }],
    ["a refusal", { success: false, message: "Signature mismatch." }, { success: false, message: "Signature mismatch.", ...plain }],
    ["an empty message", { success: 0, message: "" }, { success: false, message: "Installing update.", ...plain }],
    [
      "a version that failed here before",
      { success: false, failed_before: true, version: "9.0.0", message: "Failed." },
      { success: false, message: "Failed.", failed_before: true, version: "9.0.0" },
    ],
    ["a failed_before that is not true", { failed_before: "yes", version: "" }, { success: true, message: "Installing update.", ...plain }],
  ])("reads %s", (_name, input, want) => {
    expect(normalizeInstallResult(input)).toEqual(want)
  })
})

describe("checkNoticeText", () => {
  it.each([
    ["the service's message first", { available: true, version: "2.0.0", message: "Custom." }, "Custom."],
    ["the version when available", { available: true, version: "2.0.0" }, "Update 2.0.0 available."],
    ["an empty message is no message", { available: false, message: "" }, "No updates available."],
    ["nothing newer", { available: false }, "No updates available."],
  ])("uses %s", (_name, answer, want) => {
    expect(checkNoticeText(normalizeCheckResult(answer))).toBe(want)
  })
})

describe("display helpers", () => {
  it.each([
    ["saved", "Saved on this device"],
    ["bundled", "Bundled app defaults"],
    ["browser", "Browser preview"],
    ["empty", "Not configured"],
    ["other", "Not configured"],
  ])("labels the source %s", (source, label) => {
    expect(updaterSourceLabel(source)).toBe(label)
  })

  it("formats publication dates in the locale, keeping texts that are not dates", () => {
    expect(formatPubDate("")).toBe("—")
    expect(formatPubDate(null)).toBe("—")
    expect(formatPubDate("last tuesday")).toBe("last tuesday")
    const when = "2026-03-04T05:06:00Z"
    expect(formatPubDate(when, "en-GB")).toBe(
      new Intl.DateTimeFormat("en-GB", { dateStyle: "medium", timeStyle: "short" }).format(new Date(when)),
    )
  })
})

describe("download progress", () => {
  function feed(events: unknown[]): DownloadProgress | null {
    return events.reduce<DownloadProgress | null>(applyProgressEvent, null)
  }

  it("sums chunks against the announced size", () => {
    const progress = feed([
      { event: "Started", data: { contentLength: 1000 } },
      { event: "Progress", data: { chunkLength: 250 } },
      { event: "Progress", data: { chunkLength: 255 } },
    ])
    expect(progress).toEqual({ total: 1000, received: 505, finished: false })
    expect(progressPercent(progress!)).toBe(50)
  })

  it("stays indeterminate without a size until it finishes", () => {
    const started = feed([{ event: "Started", data: { contentLength: null } }, { event: "Progress", data: { chunkLength: 10 } }])
    expect(progressPercent(started!)).toBeNull()
    expect(progressPercent(applyProgressEvent(started, { event: "Finished" })!)).toBe(100)
  })

  it("ignores unknown or malformed events and never passes 100", () => {
    const progress = feed([
      { event: "Started", data: { contentLength: 10 } },
      { event: "Paused" },
      "noise",
      { event: "Progress", data: { chunkLength: "5" } },
      { event: "Progress", data: { chunkLength: 40 } },
    ])
    expect(progress).toEqual({ total: 10, received: 40, finished: false })
    expect(progressPercent(progress!)).toBe(100)
  })
})
