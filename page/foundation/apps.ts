// The one reading of the user's apps, shared by the apps view and the bots view.
import { apiRequest } from "./api"
import { asRecord, isPlainObject, listOf } from "./records"
import type { AppRecord } from "./views"

// An app record: its other members pass through untouched; the id is always text (empty when missing).
export function readApp(value: unknown): AppRecord | null {
  if (!isPlainObject(value)) return null
  const id = value.id
  return { ...value, id: id === undefined || id === null ? "" : String(id) } as AppRecord
}

// The apps of a list answer. An app without an id cannot be selected or named in a request path, so
// it is left out.
export function appsFrom(body: unknown): AppRecord[] {
  return listOf(asRecord(body).apps, (entry) => {
    const app = readApp(entry)
    return app && app.id ? app : null
  })
}

export async function listApps(token: string): Promise<AppRecord[]> {
  return appsFrom(await apiRequest("/apps", { token }))
}
