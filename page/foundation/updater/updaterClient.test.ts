// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest"
import {
  checkForUpdate,
  installUpdate,
  loadUpdaterSettings,
  resetUpdaterSettings,
  saveUpdaterSettings,
  UPDATER_STORAGE_KEY,
} from "./updaterClient"
import { fakeHost } from "../../test/fakeHost"

type HostWindow = { __CORVANE_HOST__?: unknown }

afterEach(() => {
  localStorage.clear()
  delete (window as HostWindow).__CORVANE_HOST__
})

const filled = { feed_url: "https://dl.example.com/latest.json", pubkey: "RWQ=", auto_check_on_launch: false, auto_install_on_launch: true }

describe("without the host", () => {
  it("loads defaults when nothing is stored or the stored text does not parse", async () => {
    const fresh = await loadUpdaterSettings()
    expect(fresh).toEqual({
      settings: { feed_url: "", pubkey: "", auto_check_on_launch: true, auto_install_on_launch: false },
      configured: false,
      current_version: "browser-preview",
      source: "browser",
      builtin_key: true,
      pubkey_id: null,
      builtin_pubkey_id: null,
    })
    localStorage.setItem(UPDATER_STORAGE_KEY, "{not json")
    expect(await loadUpdaterSettings()).toEqual(fresh)
  })

  it("round-trips saved settings through page-local storage", async () => {
    const saved = await saveUpdaterSettings({ ...filled, extra: "dropped" } as never)
    expect(saved).toEqual({
      settings: filled,
      configured: true,
      current_version: "browser-preview",
      source: "browser",
      builtin_key: true,
      pubkey_id: null,
      builtin_pubkey_id: null,
    })
    expect(JSON.parse(localStorage.getItem(UPDATER_STORAGE_KEY)!)).toEqual(filled)
    expect(await loadUpdaterSettings()).toEqual(saved)
  })

  it("reset removes the stored settings", async () => {
    await saveUpdaterSettings(filled)
    const reset = await resetUpdaterSettings()
    expect(localStorage.getItem(UPDATER_STORAGE_KEY)).toBeNull()
    expect(reset.configured).toBe(false)
    expect(reset.settings.feed_url).toBe("")
  })

  it("answers a check locally and refuses to install", async () => {
    const before = Date.now()
    const result = await checkForUpdate()
    expect(result).toMatchObject({
      configured: false,
      available: false,
      version: null,
      source: "browser",
      current_version: "browser-preview",
      message: "Desktop updater checks only work inside the packaged desktop app.",
    })
    expect(Date.parse(result.checked_at!)).toBeGreaterThanOrEqual(before - 1000)
    await expect(installUpdate()).rejects.toThrow("Desktop updater install only works inside the packaged desktop app.")
  })
})

describe("inside the host", () => {
  it("calls the updater commands and normalises their answers", async () => {
    const { invoke } = fakeHost(
      {},
      {
        load_desktop_updater_settings: () => ({ settings: filled, current_version: "0.1.0", source: "bundled" }),
        save_desktop_updater_settings: () => ({ settings: filled, configured: true, current_version: "0.1.0", source: "saved" }),
        reset_desktop_updater_settings: () => null,
        check_desktop_update: () => ({ available: true, version: "0.2.0", current_version: "0.1.0", source: "saved" }),
        install_desktop_update: () => ({}),
      },
    ).install()

    expect(await loadUpdaterSettings()).toMatchObject({ source: "bundled", configured: true, current_version: "0.1.0" })
    await saveUpdaterSettings(filled)
    expect(invoke).toHaveBeenCalledWith("save_desktop_updater_settings", { payload: filled })
    expect(await resetUpdaterSettings()).toMatchObject({ source: "browser", current_version: "browser-preview" })
    expect(await checkForUpdate()).toMatchObject({ available: true, version: "0.2.0", message: null })
    expect(await installUpdate()).toEqual({ success: true, message: "Installing update.", failed_before: false, version: null })
    // Nothing of the preview's storage is touched while the host is present.
    expect(localStorage.getItem(UPDATER_STORAGE_KEY)).toBeNull()
  })

  it("passes host rejections through as plain texts", async () => {
    fakeHost().install().fail.check_desktop_update = "feed unreachable"
    await expect(checkForUpdate()).rejects.toBe("feed unreachable")
  })
})
