import { Card } from "../../foundation/Card"
import { emDashIfEmpty, titleCaseCode } from "../../foundation/format"
import { canAdminApp } from "../../foundation/permissions"
import type { AppDetail, AppRecord } from "./model"

export interface OverviewTabProps {
  app: AppRecord | undefined
  detail: AppDetail | undefined
  keyCount: number
  integrationsLoaded: boolean
}

export function OverviewTab({ app, detail, keyCount, integrationsLoaded }: OverviewTabProps) {
  const logs = detail?.last_logs ?? []
  return (
    <div class="content-grid two-up">
      <Card title="Quick summary" note="Use this page for app basics, recent activity, and the next steps for this workspace.">
        <div class="info-grid">
          <div class="value-block">
            <span class="muted small">Use case</span>
            <strong>{titleCaseCode(app?.use_case)}</strong>
          </div>
          <div class="value-block">
            <span class="muted small">Created</span>
            <strong>{emDashIfEmpty(app?.created_at)}</strong>
          </div>
        </div>
        <div class="hero-list">
          <div class="hero-list-item">
            <strong>Next step</strong>
            <span>{keyCount > 0 ? "Open the Keys or Team tabs for the next admin task." : "Generate your first keys from the Keys tab."}</span>
          </div>
          <div class="hero-list-item">
            <strong>Bots &amp; webhooks</strong>
            <span>{integrationsLoaded ? "Now managed from the dedicated Bots page in the sidebar." : "Loading bot settings…"}</span>
          </div>
          <div class="hero-list-item">
            <strong>Team access</strong>
            <span>
              {canAdminApp(app) ? "You can invite and manage members from the Team tab." : "You can review who has access from the Team tab."}
            </span>
          </div>
        </div>
      </Card>
      <Card title="Recent logs">
        {logs.length === 0 ? (
          <div class="empty-note">No logs yet</div>
        ) : (
          <div>
            {logs.map((log, index) => (
              <div class="list-row spaced" key={index}>
                <div class="app-list-meta">
                  <strong>{emDashIfEmpty(log.event)}</strong>
                  <span class="muted small">{emDashIfEmpty(log.ip)}</span>
                </div>
                <span class="muted small">{emDashIfEmpty(log.created_at)}</span>
              </div>
            ))}
          </div>
        )}
      </Card>
    </div>
  )
}
