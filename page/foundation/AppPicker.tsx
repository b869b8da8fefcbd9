// The apps a person can pick from, the same wherever a view works on one app at a time: two
// groups ("Owned by you", "Shared with you"), each app a button with its name, type, access and
// creation date, the selected one marked current.
import { emDashIfEmpty, titleCaseCode } from "./format"
import { accessLabel, roleTone, splitOwnedShared } from "./permissions"
import type { AppRecord } from "./views"

export interface AppPickerProps {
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

// How the person holds the app: "Owner", or the role they were given.
export function AccessPill({ app }: { app: AppRecord | null }) {
  return <span class={`pill ${roleTone(app?.access_role)}`}>{accessLabel(app)}</span>
}

export function AppPicker({ apps, selectedId, onSelect }: AppPickerProps) {
  return (
    <>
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
                <AccessPill app={app} />
                <span class="muted small">{emDashIfEmpty(app.created_at)}</span>
              </span>
            </button>
          ))}
        </div>
      ))}
    </>
  )
}
