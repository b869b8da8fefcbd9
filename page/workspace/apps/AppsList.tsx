import { emDashIfEmpty, titleCaseCode } from "../../foundation/format"
import { appTypes } from "../../foundation/forms"
import { accessLabel, roleTone, splitOwnedShared } from "../../foundation/permissions"
import type { AppRecord } from "./model"

export interface AppsListProps {
  apps: AppRecord[]
  selectedId: string
  onSelect: (appId: string) => void
}

// The two groups in their order, each only when it has apps.
export function appGroups(apps: AppRecord[]): { title: string; apps: AppRecord[] }[] {
  const { owned, shared } = splitOwnedShared(apps)
  return [
    { title: "Owned by you", apps: owned },
    { title: "Shared with you", apps: shared },
  ].filter((group) => group.apps.length > 0)
}

export function AppsList({ apps, selectedId, onSelect }: AppsListProps) {
  return (
    <section class="surface-card section-card stack gap-md">
      <div class="section-header">
        <h3>Your apps</h3>
        <span class="badge-chip">{`${apps.length} total`}</span>
      </div>
      {apps.length === 0 ? <div class="empty-note">No apps yet</div> : null}
      {appGroups(apps).map((group) => (
        <div class="app-group" key={group.title}>
          <h4 class="app-group-title">{group.title}</h4>
          {group.apps.map((app) => (
            <button
              type="button"
              key={app.id}
              class={app.id === selectedId ? "list-button active" : "list-button"}
              aria-current={app.id === selectedId ? "true" : undefined}
              onClick={() => onSelect(app.id)}
            >
              <span class="app-list-meta">
                <strong>{app.name}</strong>
                <span class="muted small">{titleCaseCode(app.use_case)}</span>
              </span>
              <span class="app-list-side">
                <span class={`pill ${roleTone(app.access_role)}`}>{accessLabel(app)}</span>
                <span class="muted small">{emDashIfEmpty(app.created_at)}</span>
              </span>
            </button>
          ))}
        </div>
      ))}
    </section>
  )
}

export interface CreateAppCardProps {
  name: string
  useCase: string
  busy: boolean
  onName: (name: string) => void
  onUseCase: (useCase: string) => void
  onCreate: () => void
}

export function CreateAppCard({ name, useCase, busy, onName, onUseCase, onCreate }: CreateAppCardProps) {
  return (
    <section class="surface-card section-card">
      <form
        class="stack gap-md"
        onSubmit={(event) => {
          event.preventDefault()
          onCreate()
        }}
      >
        <h3>Create app</h3>
        <label>
          <span>Name</span>
          <input type="text" value={name} placeholder="My protected app" onInput={(event) => onName(event.currentTarget.value)} />
        </label>
        <label>
          <span>Use case</span>
          <select value={useCase} onChange={(event) => onUseCase(event.currentTarget.value)}>
            {appTypes.map((type) => (
              <option key={type.value} value={type.value}>
                {type.label}
              </option>
            ))}
          </select>
        </label>
        <button type="submit" class="primary-button" disabled={busy}>
          {busy ? "Creating..." : "Create app"}
        </button>
      </form>
    </section>
  )
}
