import { Card } from "../Card"
import { emDashIfEmpty } from "../format"
import { asRecord, countOf, listOf } from "../records"

export interface OverviewViewProps {
  data: unknown
}

// Renders whatever overview the shell holds; the shell does all the loading.
export function OverviewView({ data }: OverviewViewProps) {
  if (data === null || data === undefined) return <div class="surface-card loading-card">Loading...</div>

  const overview = asRecord(data)
  const cards = listOf(overview.cockpit_cards)
  const steps = listOf(overview.launch_steps)
  const logs = listOf(overview.recent_logs)
  const users = listOf(overview.recent_users)

  return (
    <>
      <Card
        title="Overview"
        level="h2"
        class="surface-card hero-panel overview-hero"
        aside={
          <div class="hero-badges">
            <span class="badge-chip">{listOf(overview.apps).length} apps</span>
            <span class="badge-chip">{countOf(overview.key_count)} keys</span>
          </div>
        }
      />

      {cards.length > 0 && (
        <div class="stat-grid four-up">
          {cards.map((card, index) => (
            <div class="metric-card" key={`${String(card.label)}-${index}`}>
              <span class="metric-label small">{emDashIfEmpty(card.label)}</span>
              <strong class="metric-value">{emDashIfEmpty(card.value)}</strong>
              <span class="metric-sub">{emDashIfEmpty(card.sub)}</span>
            </div>
          ))}
        </div>
      )}

      <Card title="Getting started">
        <div class="stack">
          {steps.map((step, index) => (
            <div class="checklist-row list-row" key={`${String(step.label)}-${index}`}>
              <span class={`pill ${step.done === true ? "ok" : "warn"}`}>{step.done === true ? "Done" : "Open"}</span>
              <div class="stack gap-sm full-width">
                <strong>{emDashIfEmpty(step.label)}</strong>
                <span class="small muted">{emDashIfEmpty(step.description)}</span>
              </div>
            </div>
          ))}
        </div>
      </Card>

      <div class="content-grid two-up">
        <RecentList
          title="Recent logs"
          empty="No logs yet"
          rows={logs.map((log) => [log.event, log.app_name, log.created_at])}
        />
        <RecentList
          title="Recent users"
          empty="No users yet"
          rows={users.map((user) => [user.username, user.app_name, user.created_at])}
        />
      </div>
    </>
  )
}

function RecentList({ title, empty, rows }: { title: string; empty: string; rows: unknown[][] }) {
  return (
    <Card title={title} class="surface-card section-card stack gap-md overview-recent">
      {rows.length === 0 ? (
        <div class="empty-note">{empty}</div>
      ) : (
        <div class="stack">
          {rows.map(([main, app, when], index) => (
            <div class="list-row spaced" key={index}>
              <div class="stack gap-sm">
                <strong>{emDashIfEmpty(main)}</strong>
                <span class="muted">{emDashIfEmpty(app)}</span>
              </div>
              <span class="small muted">{emDashIfEmpty(when)}</span>
            </div>
          ))}
        </div>
      )}
    </Card>
  )
}
