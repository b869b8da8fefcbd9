import { accessLabel, canEditApp, emDashIfEmpty, roleTone, titleCaseCode } from "../foundation/helpers"
import { countOf, type AppDetail, type AppRecord } from "./model"

export interface AppHeaderProps {
  appId: string
  app: AppRecord | undefined
  detail: AppDetail | undefined
  onCopyId: () => void
  onCopyToken: () => void
}

export function AppHeader({ appId, app, detail, onCopyId, onCopyToken }: AppHeaderProps) {
  const canEdit = canEditApp(app)
  const clientToken = typeof app?.client_token === "string" ? app.client_token : ""
  const counters: [string, unknown][] = [
    ["Keys", detail?.key_stats?.total],
    ["Users", detail?.user_stats?.total],
    ["Vars", detail?.vars_count],
    ["Sessions", detail?.sessions_count],
  ]
  return (
    <section class="surface-card section-card stack gap-md" aria-label="App header">
      <div class="section-header">
        <div class="compact-header">
          <h2>{app?.name}</h2>
          <span class="muted">{titleCaseCode(app?.use_case)}</span>
        </div>
        <span class={`pill ${roleTone(app?.access_role)}`}>{accessLabel(app)}</span>
      </div>
      <div class="button-row">
        <button type="button" class="secondary-button slim" onClick={onCopyId}>
          Copy app ID
        </button>
        {canEdit && clientToken ? (
          <button type="button" class="secondary-button slim" onClick={onCopyToken}>
            Copy client token
          </button>
        ) : null}
      </div>
      <div class="stat-grid four-up">
        {counters.map(([label, value]) => (
          <div class="mini-stat" key={label}>
            <span>{label}</span>
            <strong>{countOf(value)}</strong>
          </div>
        ))}
      </div>
      <div class="info-grid">
        <div class="value-block">
          <span class="muted small">App ID</span>
          <strong class="mono">{appId}</strong>
        </div>
        <div class="value-block">
          <span class="muted small">Client token</span>
          <strong class={canEdit ? "mono" : undefined}>{canEdit ? emDashIfEmpty(clientToken) : "Hidden for viewer access"}</strong>
        </div>
      </div>
    </section>
  )
}
