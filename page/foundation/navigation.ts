// Moving around the page from inside it: a row of the Customers section that opens an app's Store
// tab on that buyer's orders, the command palette that jumps to a key. The shell owns where the user
// is; views ask it to go somewhere through this context and read what it asked of them.
import { createContext } from "preact"
import { useContext, useEffect, useRef } from "preact/hooks"

export interface Destination {
  // A section key of the shell.
  section: string
  // A segment of the Settings section.
  segment?: string
  // Inside the Apps section: the app to select, the tab to open in it, and a text to put into one of
  // that tab's table filters (named by the filter's `findKey`).
  appId?: string
  tab?: string
  find?: { table: string; text: string }
}

// A destination as the views see it: numbered, so that going to the same place twice is seen twice.
export interface NavigationRequest extends Destination {
  n: number
}

// What the Apps section says of the app it shows, for the palette to offer when the user is elsewhere.
export interface AppSelection {
  appId: string
  name: string
  tabs: readonly { key: string; label: string }[]
  keys: readonly { key: string; note?: string }[]
}

export interface Navigation {
  go(destination: Destination): void
  // The last destination asked for, until the user picks a section in the sidebar.
  request: NavigationRequest | null
  // The Apps section's report of its selected app (null when none is selected).
  reportSelection(selection: AppSelection | null): void
  selection(): AppSelection | null
}

const nowhere: Navigation = { go() {}, request: null, reportSelection() {}, selection: () => null }

export const NavigationContext = createContext<Navigation>(nowhere)

export function useNavigation(): Navigation {
  return useContext(NavigationContext)
}

// Calls `apply` once for each new request that `wanted` picks out, also one made before the view was
// shown (the view is usually shown because of it).
export function useNavigationRequest<T>(wanted: (request: NavigationRequest) => T | null | undefined, apply: (value: T) => void): void {
  const { request } = useNavigation()
  const applied = useRef(0)
  useEffect(() => {
    if (!request || request.n === applied.current) return
    applied.current = request.n
    const value = wanted(request)
    if (value !== null && value !== undefined) apply(value)
  }, [request?.n])
}

// The text a navigation asks a table filter to show (its `findKey` is `table`).
export function useFindRequest(table: string | undefined, apply: (text: string) => void): void {
  useNavigationRequest((request) => (table !== undefined && request.find?.table === table ? request.find.text : null), apply)
}
