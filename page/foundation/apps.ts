// The one reading of the user's apps, shared by every view that lists or picks them.
import { createContext } from "preact"
import { useContext } from "preact/hooks"
import { apiRequest } from "./api"
import { useLoad, type Load } from "./operation"
import { asRecord, isPlainObject, listOf } from "./records"
import type { SetMessage } from "./types"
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

async function listApps(token: string): Promise<AppRecord[]> {
  return appsFrom(await apiRequest("/apps", { token }))
}

// The apps the session has last seen (in the overview or an apps list). They are only a head start:
// a view that reads every app's records may ask for them while its own apps list is on its way, but
// what it shows follows that list.
export interface KnownApps {
  ids(token: string): readonly string[]
  remember(token: string, apps: readonly AppRecord[]): void
}

export function createKnownApps(): KnownApps {
  let seen: { token: string; ids: readonly string[] } | null = null
  return {
    ids: (token) => (seen?.token === token ? seen.ids : []),
    remember(token, apps) {
      seen = { token, ids: apps.map((app) => app.id) }
    },
  }
}

// The shell's; a view shown on its own (a test) knows no apps ahead.
export const KnownAppsContext = createContext<KnownApps | null>(null)

export function useKnownApps(): KnownApps | null {
  return useContext(KnownAppsContext)
}

export interface AppsListOptions {
  // Loads again with every raise.
  refreshToken?: number
  // The failure's text ("Failed to load apps." unless the view words it its own way).
  failed?: string
  // Runs with every list that arrives, before it is drawn.
  loaded?: (apps: AppRecord[]) => void
}

// The user's apps, loaded with the session and again with every refresh; a failed load keeps the
// list shown and reports the failure.
export function useAppsList(token: string, setMessage: SetMessage, options: AppsListOptions = {}): Load<AppRecord[]> {
  const { refreshToken = 0, failed = "Failed to load apps.", loaded } = options
  const known = useKnownApps()
  return useLoad({
    key: token,
    request: () => listApps(token),
    failed,
    setMessage,
    deps: [refreshToken],
    loaded: (apps) => {
      known?.remember(token, apps)
      loaded?.(apps)
    },
  })
}
