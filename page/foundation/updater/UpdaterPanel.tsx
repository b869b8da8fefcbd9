import { useState } from "preact/hooks"
import { listenHost } from "../host"
import { Card } from "../Card"
import { Field } from "../Field"
import { useLoad, useOperation } from "../operation"
import type { SetMessage } from "../types"
import {
  applyProgressEvent,
  checkNoticeText,
  defaultUpdaterSettings,
  formatPubDate,
  progressPercent,
  settingsConfigured,
  updaterSourceLabel,
  type DownloadProgress,
  type UpdateCheckResult,
  type UpdaterSettings,
  type UpdaterState,
} from "./updaterModel"
import { checkForUpdate, installUpdate, loadUpdaterSettings, resetUpdaterSettings, saveUpdaterSettings } from "./updaterClient"

export interface UpdaterPanelProps {
  setMessage: SetMessage
}

export function UpdaterPanel({ setMessage }: UpdaterPanelProps) {
  const [state, setState] = useState<UpdaterState | null>(null)
  const [form, setForm] = useState<UpdaterSettings>(defaultUpdaterSettings)
  const [lastCheck, setLastCheck] = useState<UpdateCheckResult | null>(null)
  const [progress, setProgress] = useState<DownloadProgress | null>(null)
  // A version that failed to start on this computer, waiting for the person to say whether to try it again.
  const [retryVersion, setRetryVersion] = useState<string | null>(null)
  const { run, running, guard } = useOperation(setMessage)

  // The loaded state is followed by the operations' own answers, so it is held apart from the load.
  useLoad({
    key: "updater",
    request: loadUpdaterSettings,
    failed: "Failed to load updater settings.",
    setMessage,
    loaded: (loaded) => {
      setState(loaded)
      setForm(loaded.settings)
    },
  })

  const configured = settingsConfigured(form)
  // Loading the settings leaves the buttons usable; any operation locks them all.
  const locked = running()

  const applyState = (next: UpdaterState) => {
    setState(next)
    setForm(next.settings)
  }

  const save = (event: Event) => {
    event.preventDefault()
    void run({
      busy: "saving",
      allowed: !locked,
      request: () => saveUpdaterSettings(form),
      ok: () => "Settings saved.",
      failed: "Failed to save updater settings.",
      then: applyState,
    })
  }

  const reset = () =>
    run({
      busy: "resetting",
      request: resetUpdaterSettings,
      ok: () => "Settings reset.",
      failed: "Failed to reset updater settings.",
      then: applyState,
    })

  const check = () =>
    run({
      busy: "checking",
      request: checkForUpdate,
      ok: checkNoticeText,
      failed: "Failed to check for updates.",
      then: setLastCheck,
    })

  // Download progress is shown while the install runs; the panel stops listening when it ends.
  const runInstall = (retryFailed: boolean) =>
    run({
      busy: "installing",
      request: async () => {
        setProgress(null)
        const unlisten = listenHost("desktop-update-progress", (payload) => {
          if (guard.alive()) setProgress((current) => applyProgressEvent(current, payload))
        })
        try {
          return await installUpdate(retryFailed)
        } finally {
          unlisten()
          setProgress(null)
        }
      },
      ok: (result) => ({ tone: result.success ? "ok" : "error", text: result.message }),
      failed: "Failed to install update.",
      then: (result) => {
        if (result.success) setLastCheck((current) => current && { ...current, available: false, message: result.message })
        else if (result.failed_before) setRetryVersion(result.version ?? lastCheck?.version ?? "")
      },
    })

  // A version known to have failed here is tried again only once the person says so.
  const install = () => {
    setRetryVersion(null)
    if (lastCheck?.available && lastCheck.failed_before && lastCheck.version) return setRetryVersion(lastCheck.version)
    void runInstall(false)
  }

  const tryAgain = () => {
    setRetryVersion(null)
    void runInstall(true)
  }

  const update = <K extends keyof UpdaterSettings>(key: K, value: UpdaterSettings[K]) =>
    setForm((current) => ({ ...current, [key]: value }))

  const sourceLabel = updaterSourceLabel(state?.source ?? "empty")

  return (
    <Card
      title="Desktop auto update"
      eyebrow="Updater"
      class="surface-card section-card updater-card stack gap-lg"
      aside={
        <div class="badge-row wrap">
          <span class="badge-chip">Version {state ? state.current_version : "..."}</span>
          <span class={`pill ${configured ? "ok" : "warn"}`}>{configured ? "Configured" : "Needs feed + public key"}</span>
          <span class="badge-chip">{sourceLabel}</span>
        </div>
      }
    >

      <p class="updater-callout inline-note">
        Auto update requires the packaged desktop app. Configure defaults in <code>corvane.config.json</code> or
        override per-device here.
      </p>

      {state && !state.builtin_key && (
        <p class="updater-callout inline-note warn" role="status">
          Updates are checked with a signing key saved on this device (key ID {state.pubkey_id ?? "unreadable"}), not
          the built-in one ({state.builtin_pubkey_id ?? "none"}). Installing from here asks for confirmation first;
          installs at start-up use only the built-in key.
        </p>
      )}

      <form class="stack gap-md" onSubmit={save}>
        <div class="content-grid two-up updater-settings-grid">
          <Field label="Update feed URL" bare>
            {(control) => (
              <input
                {...control}
                type="text"
                inputMode="url"
                spellcheck={false}
                autoComplete="off"
                placeholder="https://downloads.example.com/corvane/latest.json"
                value={form.feed_url}
                onInput={(event) => update("feed_url", event.currentTarget.value)}
              />
            )}
          </Field>
          <div class="surface-soft updater-source-card stack gap-sm">
            <strong>Config source</strong>
            <span class="muted">{sourceLabel}</span>
            <p class="inline-note">Saved settings override bundled defaults on this device only.</p>
          </div>
        </div>
        <Field label="Updater public key" bare>
          {(control) => (
            <textarea
              {...control}
              class="mono-input"
              spellcheck={false}
              placeholder="Base64 public key printed by minisign -G (the whole .pub file)"
              value={form.pubkey}
              onInput={(event) => update("pubkey", event.currentTarget.value)}
            />
          )}
        </Field>
        <div class="checkbox-grid">
          <label class="checkbox-row">
            <input
              type="checkbox"
              checked={form.auto_check_on_launch}
              onChange={(event) => update("auto_check_on_launch", event.currentTarget.checked)}
            />
            <span>Check for updates when the desktop app starts</span>
          </label>
          <label class="checkbox-row">
            <input
              type="checkbox"
              checked={form.auto_install_on_launch}
              onChange={(event) => update("auto_install_on_launch", event.currentTarget.checked)}
            />
            <span>Install automatically after a valid update is found</span>
          </label>
        </div>
        <div class="button-row wrap">
          <button type="submit" class="primary-button" disabled={locked}>
            {running("saving") ? "Saving..." : "Save settings"}
          </button>
          <button type="button" class="secondary-button" disabled={locked} onClick={reset}>
            {running("resetting") ? "Resetting..." : "Reset to defaults"}
          </button>
          <button type="button" class="secondary-button" disabled={locked || !configured} onClick={check}>
            {running("checking") ? "Checking..." : "Check now"}
          </button>
          <button type="button" class="secondary-button" disabled={locked || !configured} onClick={install}>
            {running("installing") ? "Installing..." : "Install latest"}
          </button>
        </div>
      </form>

      {retryVersion !== null && !locked && (
        <div class="updater-callout inline-note warn stack gap-sm" role="alert">
          <p>
            {retryVersion ? `Version ${retryVersion}` : "This version"} failed to start on this computer; the version that
            worked was put back. Try installing it again?
          </p>
          <div class="button-row wrap">
            <button type="button" class="secondary-button" onClick={tryAgain}>
              Try again
            </button>
            <button type="button" class="secondary-button" onClick={() => setRetryVersion(null)}>
              Cancel
            </button>
          </div>
        </div>
      )}
      {running("installing") && progress && <DownloadBar progress={progress} />}
      {lastCheck && <CheckResultCard result={lastCheck} />}
    </Card>
  )
}

function DownloadBar({ progress }: { progress: DownloadProgress }) {
  const percent = progressPercent(progress)
  return (
    <div class="updater-progress stack gap-sm">
      <div
        class={`updater-progress-track${percent === null ? " indeterminate" : ""}`}
        role="progressbar"
        aria-label="Update download"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={percent ?? undefined}
      >
        <div class="updater-progress-fill" style={percent === null ? undefined : { width: `${percent}%` }} />
      </div>
      <span class="small muted">
        {progress.finished ? "Download complete." : percent === null ? "Downloading update…" : `Downloading update… ${percent}%`}
      </span>
    </div>
  )
}

function CheckResultCard({ result }: { result: UpdateCheckResult }) {
  return (
    <div class="surface-soft updater-result-card stack gap-sm">
      <h4>{result.available ? `Update ${result.version ?? ""} is available` : "No newer update found"}</h4>
      <p class="muted">
        Current version {result.current_version} · {updaterSourceLabel(result.source)}
      </p>
      {(result.target || result.pub_date) && (
        <div class="badge-row wrap">
          {result.target && <span class="badge-chip">{result.target}</span>}
          {result.pub_date && <span class="badge-chip">{formatPubDate(result.pub_date)}</span>}
        </div>
      )}
      {result.notes && <p class="updater-notes">{result.notes}</p>}
      {result.download_url && <code class="mono updater-url-line">{result.download_url}</code>}
      {result.message && <p class="inline-note">{result.message}</p>}
    </div>
  )
}
