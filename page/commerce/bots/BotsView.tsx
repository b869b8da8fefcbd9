// Settings → Integrations: pick an app, then configure where its alerts go (webhook, Discord,
// Telegram), which events raise them and with which prefix; send a live test or a manual alert.
import type { ComponentChildren } from "preact"
import { useEffect, useRef, useState } from "preact/hooks"
import { AccessPill, AppPicker } from "../../foundation/AppPicker"
import { useAppsList } from "../../foundation/apps"
import { scrollContentToTop } from "../../foundation/browser"
import { Card, LoadFailed } from "../../foundation/Card"
import { Field, formKit } from "../../foundation/Field"
import { prettyJson } from "../../foundation/format"
import { parseMetadataText } from "../../foundation/forms"
import { useLoad, useOperation } from "../../foundation/operation"
import { canEditApp } from "../../foundation/permissions"
import type { AppRecord, SectionProps } from "../../foundation/views"
import { getIntegrations, saveIntegrations, sendAlert, sendTest } from "./api"
import {
  channelChoices, defaultAlert, defaultTest, emptySettings, nextSelection, saveBody, shownApp, testNotice, toggleEvent,
  type AlertFields, type ChannelChoice, type ChannelSettings, type EventOption, type IntegrationsRecord, type SavingCard, type TestFields,
} from "./model"

// A record belongs to the app it was asked for; it is shown only while that app is selected.
interface OwnedRecord {
  appId: string
  record: IntegrationsRecord
}

const cards: { kind: Exclude<SavingCard, "alerts">; title: string; ok: string }[] = [
  { kind: "webhook", title: "Webhook", ok: "Webhook settings saved." },
  { kind: "discord", title: "Discord bot", ok: "Discord settings saved." },
  { kind: "telegram", title: "Telegram bot", ok: "Telegram settings saved." },
]

export function BotsView({ token, refreshToken, setMessage }: SectionProps) {
  const [apps, setApps] = useState<AppRecord[]>([])
  // Whether a list has arrived: before it, an empty list means "not known yet", not "no apps".
  const [listed, setListed] = useState(false)
  const [selectedId, setSelectedId] = useState("")
  const [owned, setOwned] = useState<OwnedRecord | null>(null)
  const [settings, setSettings] = useState<ChannelSettings>(emptySettings)
  const [test, setTest] = useState<TestFields>(defaultTest)
  const [alert, setAlert] = useState<AlertFields>(defaultAlert)
  const selected = useRef("")
  const { run, running } = useOperation(setMessage)

  // Every record that arrives (load or save) refills the six settings from what the service holds.
  const receive = (appId: string, record: IntegrationsRecord) => {
    setOwned({ appId, record })
    setSettings({ ...record.settings, bot_alert_events: [...record.settings.bot_alert_events] })
  }

  const select = (appId: string) => {
    selected.current = appId
    setSelectedId(appId)
  }

  // The apps list; a failed load keeps the previous list and selection.
  const listing = useAppsList(token, setMessage, { refreshToken, failed: "Failed to load apps for bots." })
  useEffect(() => {
    if (!listing.data) return
    setApps(listing.data)
    setListed(true)
    select(nextSelection(listing.data, selected.current))
  }, [listing.data])

  // The selected app's record; every record that arrives refills the settings.
  const loaded = useLoad({
    key: selectedId || null,
    request: () => getIntegrations(token, selectedId),
    failed: "Failed to load bot settings.",
    setMessage,
    deps: [token, refreshToken],
  })
  useEffect(() => {
    if (loaded.data) receive(selectedId, loaded.data)
  }, [loaded.data])

  useEffect(() => {
    scrollContentToTop()
  }, [selectedId])

  const record = owned && owned.appId === selectedId ? owned.record : null
  const app = shownApp(record, apps, selectedId)
  const canEdit = canEditApp(record?.app)
  const readOnly = !canEdit

  const setField = <K extends keyof ChannelSettings>(member: K, value: ChannelSettings[K]) =>
    setSettings((current) => ({ ...current, [member]: value }))

  function save(kind: SavingCard, ok: string) {
    if (!owned || owned.appId !== selectedId) return
    if (readOnly) {
      setMessage({ tone: "error", text: "Editor access is required to save bot settings." })
      return
    }
    const appId = owned.appId
    void run({
      busy: `save-${kind}`,
      request: () => saveIntegrations(token, appId, saveBody(settings)),
      ok,
      failed: "Failed to save settings.",
      then: (saved) => {
        if (selected.current === appId) receive(appId, saved.record)
      },
    })
  }

  function sendLiveTest() {
    if (!owned || owned.appId !== selectedId) return
    if (readOnly) {
      setMessage({ tone: "error", text: "Need editor access and a configured channel." })
      return
    }
    const appId = owned.appId
    const body = { channel: test.channel, title: test.title, message: test.message }
    void run({
      busy: "test",
      request: () => sendTest(token, appId, body),
      ok: testNotice,
      failed: "Failed to send test message.",
    })
  }

  function sendManualAlert() {
    if (!owned || owned.appId !== selectedId) return
    const appId = owned.appId
    const fields = alert
    void run({
      busy: "alert",
      allowed: canEdit,
      // A metadata text that cannot be read stops here, before any request, with its own message.
      request: () =>
        sendAlert(token, appId, {
          channel: fields.channel,
          event: fields.event,
          title: fields.title,
          message: fields.message,
          metadata: parseMetadataText(fields.metadata),
        }),
      ok: "Alert sent.",
      failed: "Failed to send alert.",
    })
  }

  return (
    <div class="content-grid app-grid">
      <div class="stack gap-md">
        <Card
          title="Bots workspaces"
          note={<p class="muted">Pick the app whose Discord, Telegram, and webhook channels you want to manage.</p>}
          aside={<span class="badge-chip">{`${apps.length} total`}</span>}
        >
          <AppPicker apps={apps} selectedId={selectedId} onSelect={select} />
          {listed && apps.length === 0 ? <div class="empty-note">Create an app first</div> : null}
        </Card>
        <Card title="What changed">
          <p class="muted">Bots are now a first-class page in the sidebar instead of being buried inside the app workspace.</p>
          <ul class="feature-list">
            <li>Webhook, Discord, and Telegram settings stay on fully separate cards.</li>
            <li>Alert controls sit in their own section instead of sharing the same crowded box.</li>
            <li>Team members with viewer access can review settings without changing them.</li>
          </ul>
        </Card>
      </div>

      <div class="stack gap-md">
        {!app ? (
          <Card title="Bots">
            <p class="muted">Pick an app from the list on the left to manage Discord, Telegram, and webhooks.</p>
          </Card>
        ) : (
          <>
            <section class="surface-card section-card stack gap-md" aria-label="Selected bots workspace">
              <div class="section-header">
                <div class="compact-header">
                  <span class="eyebrow">Selected bots workspace</span>
                  <h2>{app.name}</h2>
                  <p class="muted">Manage channels, test messages, and alert delivery for this app from one dedicated page.</p>
                </div>
                <AccessPill app={app} />
              </div>
            </section>
            {!record && loaded.failure !== null ? (
              <section class="surface-card section-card">
                <LoadFailed failure={loaded.failure} onRetry={() => void loaded.reload()} />
              </section>
            ) : !record ? (
              <section class="surface-card section-card loading-card">Loading bots and webhooks…</section>
            ) : (
              <ChannelSettingsView
                app={app}
                record={record}
                settings={settings}
                readOnly={readOnly}
                test={test}
                alert={alert}
                running={running}
                onField={setField}
                onTest={setTest}
                onAlert={setAlert}
                onSave={save}
                onSendTest={sendLiveTest}
                onSendAlert={sendManualAlert}
              />
            )}
          </>
        )}
      </div>
    </div>
  )
}

interface ChannelSettingsProps {
  app: AppRecord
  record: IntegrationsRecord
  settings: ChannelSettings
  readOnly: boolean
  test: TestFields
  alert: AlertFields
  running: (key?: string) => boolean
  onField: <K extends keyof ChannelSettings>(member: K, value: ChannelSettings[K]) => void
  onTest: (update: (fields: TestFields) => TestFields) => void
  onAlert: (update: (fields: AlertFields) => AlertFields) => void
  onSave: (kind: SavingCard, ok: string) => void
  onSendTest: () => void
  onSendAlert: () => void
}

function ChannelSelect({ value, disabled, onChange }: { value: ChannelChoice; disabled: boolean; onChange: (value: ChannelChoice) => void }) {
  return (
    <Field label="Channel">
      {(control) => (
        <select {...control} value={value} disabled={disabled} onChange={(event) => onChange(event.currentTarget.value as ChannelChoice)}>
          {channelChoices.map((choice) => (
            <option key={choice.value} value={choice.value}>
              {choice.label}
            </option>
          ))}
        </select>
      )}
    </Field>
  )
}

function EventChip({ option, ticked, readOnly, onToggle }: { option: EventOption; ticked: boolean; readOnly: boolean; onToggle: () => void }) {
  const inert = option.locked || readOnly
  const classes = ["checkbox-chip", ticked ? "checked" : "", inert ? "locked" : ""].filter(Boolean).join(" ")
  return (
    <label class={classes}>
      <input type="checkbox" checked={ticked} disabled={inert} onChange={onToggle} />
      <span>{option.label}</span>
    </label>
  )
}

function ChannelSettingsView(props: ChannelSettingsProps) {
  const { app, record, settings, readOnly, test, alert, running } = props
  const { botApi } = record
  const testKit = formKit({ form: test, onField: (member, value: string) => props.onTest((f) => ({ ...f, [member]: value })), disabled: readOnly })
  const alertKit = formKit({ form: alert, onField: (member, value: string) => props.onAlert((f) => ({ ...f, [member]: value })), disabled: readOnly })
  const saveButton = (kind: SavingCard, ok: string, label = "Save") => (
    <button type="button" class="primary-button" disabled={readOnly || running(`save-${kind}`)} onClick={() => props.onSave(kind, ok)}>
      {running(`save-${kind}`) ? "Saving…" : label}
    </button>
  )
  const textField = (label: string, member: "webhook_url" | "discord_webhook_url" | "telegram_chat_id", placeholder: string) => (
    <Field label={label}>
      {(control) => (
        <input
          {...control}
          type="text"
          value={settings[member]}
          placeholder={placeholder}
          disabled={readOnly}
          autoComplete="off"
          spellcheck={false}
          onInput={(event) => props.onField(member, event.currentTarget.value)}
        />
      )}
    </Field>
  )
  const cardFields: Record<(typeof cards)[number]["kind"], ComponentChildren> = {
    webhook: textField("Webhook URL", "webhook_url", "https://example.com/hooks/corvane"),
    discord: textField("Discord webhook URL", "discord_webhook_url", "https://discord.com/api/webhooks/123456789012345678/..."),
    telegram: (
      <>
        <Field label="Bot token">
          {(control) => (
            <input
              {...control}
              type="password"
              value={settings.telegram_bot_token}
              placeholder="123456789:AAEhBOweik6ad..."
              disabled={readOnly}
              autoComplete="off"
              onInput={(event) => props.onField("telegram_bot_token", event.currentTarget.value)}
            />
          )}
        </Field>
        {textField("Chat ID", "telegram_chat_id", "-1001234567890")}
      </>
    ),
  }

  return (
    <>
      <Card title="Configure delivery channels" eyebrow="Channels & alerts" aside={<AccessPill app={app} />}>
        {cards.map((card) => (
          <section class="channel-card" key={card.kind} aria-label={card.title}>
            <div class="channel-card-header">
              <strong>{card.title}</strong>
            </div>
            {cardFields[card.kind]}
            <div class="button-row">{saveButton(card.kind, card.ok)}</div>
          </section>
        ))}
      </Card>

      <Card title="Alert controls">
        <div class="content-grid two-up">
          <div class="integration-card">
            <Field label="Bot message prefix">
              {(control) => (
                <input
                  {...control}
                  type="text"
                  value={settings.bot_alert_prefix}
                  placeholder="CRVN"
                  disabled={readOnly}
                  autoComplete="off"
                  onInput={(event) => {
                    // Upper-cased as it is typed; the caret stays where the user put it.
                    const input = event.currentTarget
                    const caret = input.selectionStart
                    input.value = input.value.toUpperCase()
                    if (caret !== null) input.setSelectionRange(caret, caret)
                    props.onField("bot_alert_prefix", input.value)
                  }}
                />
              )}
            </Field>
            <div class="compact-header">
              <strong>Alert events</strong>
              <span class="muted">Choose which events should generate bot alerts.</span>
            </div>
            <div class="checkbox-grid" role="group" aria-label="Alert events">
              {record.options.map((option) => (
                <EventChip
                  key={option.code}
                  option={option}
                  ticked={settings.bot_alert_events.includes(option.code)}
                  readOnly={readOnly}
                  onToggle={() => props.onField("bot_alert_events", toggleEvent(settings.bot_alert_events, option, readOnly))}
                />
              ))}
            </div>
            <div class="button-row">{saveButton("alerts", "Alert controls saved.", "Save alert controls")}</div>
          </div>
          <div class="integration-card">
            <div class="compact-header">
              <strong>What you can do here</strong>
              <span class="muted">A quick summary of the bot tools included on this workspace.</span>
            </div>
            <ul class="feature-list">
              <li>Keep webhook, Discord, and Telegram settings on separate cards.</li>
              <li>Send a live test ping to Discord, Telegram, or both.</li>
              <li>Fire manual alerts for sales, resets, support events, and custom automations.</li>
            </ul>
          </div>
        </div>
      </Card>

      <div class="content-grid two-up">
        <Card title="Send a live test" class="surface-card section-card stack gap-md integration-card">
          <p class="muted">This sends a real message through the saved Discord and Telegram settings for this app.</p>
          <ChannelSelect value={test.channel} disabled={readOnly} onChange={(channel) => props.onTest((f) => ({ ...f, channel }))} />
          {testKit.text("title", "Title")}
          {testKit.area("message", "Message")}
          <div class="button-row">
            <button type="button" class="primary-button" disabled={readOnly || running("test")} onClick={props.onSendTest}>
              {running("test") ? "Sending test…" : "Send live test"}
            </button>
            {readOnly ? <span class="muted small">Save a Discord or Telegram channel with editor access before sending a test.</span> : null}
          </div>
        </Card>

        <Card title="Send a manual alert" class="surface-card section-card stack gap-md integration-card">
          <p class="muted">Use this for order updates, abuse alerts, staff notes, or custom automations.</p>
          <ChannelSelect value={alert.channel} disabled={readOnly} onChange={(channel) => props.onAlert((f) => ({ ...f, channel }))} />
          {alertKit.text("event", "Event name")}
          {alertKit.text("title", "Title")}
          {alertKit.area("message", "Message")}
          {alertKit.area("metadata", "Metadata (JSON or key: value lines)")}
          <div class="button-row">
            <button type="button" class="primary-button" disabled={readOnly || running("alert")} onClick={props.onSendAlert}>
              {running("alert") ? "Sending alert…" : "Send manual alert"}
            </button>
          </div>
        </Card>
      </div>

      <Card title="Bot API examples">
        <p class="muted">Use these snippets when your own backend wants to send a test or a manual alert through this app’s saved channels.</p>
        <div class="badge-row">
          <span class="badge-chip mono">{`POST ${botApi.test_endpoint}`}</span>
          <span class="badge-chip mono">{`POST ${botApi.notify_endpoint}`}</span>
        </div>
        <div class="content-grid two-up">
          <div class="stack gap-sm">
            <strong>Sample test payload</strong>
            <span class="muted">Use this with your Bot API test endpoint.</span>
            <pre class="code-block compact-code">{prettyJson(botApi.sample_test_payload)}</pre>
          </div>
          <div class="stack gap-sm">
            <strong>Sample notify payload</strong>
            <span class="muted">Use this with your Bot API notify endpoint.</span>
            <pre class="code-block compact-code">{prettyJson(botApi.sample_notify_payload)}</pre>
          </div>
        </div>
      </Card>
    </>
  )
}
