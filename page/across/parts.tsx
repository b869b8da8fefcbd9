// What the sections across apps share: loading and the apps list's failure in place of the
// section; one line each for apps still loading, apps that failed to load, and apps whose records
// the user's role there cannot read; and the cell that names a person.
import { LoadFailed } from "../foundation/Card"
import { emDashIfEmpty } from "../foundation/format"
import { countText } from "../foundation/table/filter"
import type { AcrossApps } from "./load"
import { appName, nameList, unreadableNote, type RecordKind } from "./model"

// In place of the section until it has something to show (`AcrossApps.ready`); null from then on.
export function AcrossGate({ across }: { across: AcrossApps }) {
  if (across.ready) return null
  if (across.listFailure !== null) {
    return (
      <section class="surface-card section-card">
        <LoadFailed failure={across.listFailure} onRetry={across.retryList} />
      </section>
    )
  }
  return <div class="surface-card loading-card">Loading...</div>
}

export function failedAppsText(apps: AcrossApps["failed"]): string {
  return `${countText(apps.length, ["app", "apps"])} could not be loaded: ${nameList(apps.map(appName))}`
}

export function AcrossNotes({ across, kinds }: { across: AcrossApps; kinds: readonly RecordKind[] }) {
  const unreadable = kinds.map((kind) => unreadableNote(across.apps, kind)).filter((note): note is string => note !== null)
  return (
    <>
      {across.waiting > 0 && across.apps.length > 0 ? <p class="inline-note">{`Loading ${across.waiting} of ${countText(across.all.length, ["app", "apps"])}...`}</p> : null}
      {across.failed.length > 0 ? <LoadFailed failure={failedAppsText(across.failed)} onRetry={across.retryFailed} /> : null}
      {unreadable.map((note) => (
        <p key={note} class="inline-note">
          {note}
        </p>
      ))}
    </>
  )
}

// The empty text of a table: "Loading..." while apps are still to answer, else the section's own.
export function emptyText(across: AcrossApps, empty: string): string {
  return across.waiting > 0 ? "Loading..." : empty
}

// A person: their name over their e-mail, or the e-mail alone when there is no name.
export function PersonCell({ name, email }: { name: string; email: string }) {
  return (
    <td>
      <div class="stack gap-sm">
        <span>{name || emDashIfEmpty(email)}</span>
        {name ? <span class="small muted">{emDashIfEmpty(email)}</span> : null}
      </div>
    </td>
  )
}
