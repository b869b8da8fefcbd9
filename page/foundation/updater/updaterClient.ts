// The updater panel's five operations. Inside the desktop host they go to the host's updater
// commands; in the browser preview the settings live in page-local storage and nothing is
// checked or installed. Whether the host is present is decided afresh on every call.

import { hostPresent, invokeHost } from "../host"
import {
  defaultUpdaterSettings,
  normalizeCheckResult,
  normalizeInstallResult,
  normalizeUpdaterSettings,
  normalizeUpdaterState,
  PREVIEW_VERSION,
  type InstallResult,
  type UpdateCheckResult,
  type UpdaterSettings,
  type UpdaterState,
} from "./updaterModel"

export const UPDATER_STORAGE_KEY = "corvane.desktop.updater.settings"

function previewState(settings: unknown): UpdaterState {
  return normalizeUpdaterState({ settings, current_version: PREVIEW_VERSION, source: "browser" })
}

function previewDefaults(): UpdaterState {
  return normalizeUpdaterState({
    settings: defaultUpdaterSettings(),
    configured: false,
    current_version: PREVIEW_VERSION,
    source: "browser",
  })
}

export async function loadUpdaterSettings(): Promise<UpdaterState> {
  if (hostPresent()) return normalizeUpdaterState(await invokeHost("load_desktop_updater_settings"))
  const stored = localStorage.getItem(UPDATER_STORAGE_KEY)
  if (stored === null) return previewDefaults()
  try {
    return previewState(JSON.parse(stored))
  } catch {
    return previewDefaults()
  }
}

export async function saveUpdaterSettings(settings: UpdaterSettings): Promise<UpdaterState> {
  if (hostPresent()) {
    return normalizeUpdaterState(await invokeHost("save_desktop_updater_settings", { payload: settings }))
  }
  localStorage.setItem(UPDATER_STORAGE_KEY, JSON.stringify(normalizeUpdaterSettings(settings)))
  return previewState(settings)
}

export async function resetUpdaterSettings(): Promise<UpdaterState> {
  if (hostPresent()) return normalizeUpdaterState(await invokeHost("reset_desktop_updater_settings"))
  localStorage.removeItem(UPDATER_STORAGE_KEY)
  return previewDefaults()
}

export async function checkForUpdate(): Promise<UpdateCheckResult> {
  if (hostPresent()) return normalizeCheckResult(await invokeHost("check_desktop_update"))
  return normalizeCheckResult({
    configured: false,
    current_version: PREVIEW_VERSION,
    available: false,
    version: null,
    notes: null,
    pub_date: null,
    download_url: null,
    target: null,
    raw_json: null,
    checked_at: new Date().toISOString(),
    source: "browser",
    message: "Desktop updater checks only work inside the packaged desktop app.",
  })
}

// `retryFailed`: install even a version that failed to start on this computer before.
export async function installUpdate(retryFailed = false): Promise<InstallResult> {
  if (hostPresent()) {
    return normalizeInstallResult(await invokeHost("install_desktop_update", retryFailed ? { retryFailed: true } : {}))
  }
  throw new Error("Desktop updater install only works inside the packaged desktop app.")
}
