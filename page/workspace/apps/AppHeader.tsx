import { emDashIfEmpty, titleCaseCode } from "../../foundation/format"
import { accessLabel, canEditApp, roleTone } from "../../foundation/permissions"
import type { AppDetail, AppRecord } from "./model"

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
  const counters: [string, number][] = [
    ["Keys", detail?.key_total ?? 0],
    ["Users", detail?.user_total ?? 0],
    ["Vars", detail?.vars_count ?? 0],
    ["Sessions", detail?.sessions_count ?? 0],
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
            <strong>{value}</strong>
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
