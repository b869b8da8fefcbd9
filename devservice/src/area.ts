// What an area of the service is: its routes, the data it keeps per app, and its member of the
// workspace-ops record. areas/index.ts lists the areas; app.ts serves their routes.
import type { Access } from "./access.ts"
import type { IntegrationSettings } from "./areas/integrations.ts"
import type { GrowthData } from "./areas/features.ts"
import type { KeyRecord } from "./areas/keys.ts"
import type { PortalData } from "./areas/portal.ts"
import type { ReleasesData } from "./areas/releases.ts"
import type { StorefrontData } from "./areas/storefront.ts"
import type { TeamData } from "./areas/team.ts"
import type { PermissionCode } from "./permissions.ts"
import type { AccountRecord, AppCore, AppRecord, FixtureApp, SessionRecord, Store } from "./store.ts"
import type { RawAnswer } from "./http.ts"
import type { Json } from "./values.ts"

// The data each area keeps per app, one member per area; the area's module owns its shape.
export interface AppAreaData {
  keys: KeyRecord[]
  integrations: IntegrationSettings
  growth: GrowthData
  portal: PortalData
  team: TeamData
  releases: ReleasesData
  storefront: StorefrontData
}

// Switches that make the service slow or failing, so the page's waiting and error paths can be seen.
export interface Faults {
  slowMs: number
  // API path prefix that answers 503 ("/" for every call); empty for none.
  fail: string
}

// One request as a route sees it.
export interface Call {
  store: Store
  params: Record<string, string>
  body: Json
  query: URLSearchParams
  token: string
  device: string
  ip: string
  faults: Faults
}

// The caller is resolved before the route runs: a signed-in user, and for app routes the app
// (":id" in the path) with the user's access to it.
export interface UserCall extends Call {
  session: SessionRecord
  user: AccountRecord
}

export interface AppCall extends UserCall {
  app: AppRecord
  access: Access
}

type Method = "GET" | "POST"
// Routes answer JSON; the few that answer a file return a RawAnswer.
type Handler<C> = (call: C) => Json | RawAnswer | Promise<Json | RawAnswer>

export type Route = { method: Method; path: string; status?: number } & (
  | { caller: "anyone"; run: Handler<Call> }
  | { caller: "user"; run: Handler<UserCall> }
  | { caller: "app"; run: Handler<AppCall> }
)

// Answered without a session (sign-in, registration, the development endpoints).
export const publicRoute = (method: Method, path: string, run: Handler<Call>, status?: number): Route => ({
  method, path, status, caller: "anyone", run,
})

// Needs a signed-in user: 401 otherwise.
export const userRoute = (method: Method, path: string, run: Handler<UserCall>, status?: number): Route => ({
  method, path, status, caller: "user", run,
})

// Needs a signed-in user who can see the app named by ":id" in the path: 401 or 404 otherwise.
export const appRoute = (method: Method, path: string, run: Handler<AppCall>, status?: number): Route => ({
  method, path, status, caller: "app", run,
})

// An area's member of the workspace-ops record (and the members of the app detail). A caller who
// holds none of `permission` gets the member with nothing in it (see guardedMembers).
export interface Summary {
  member: string
  // A teammate needs one of these to read the member (owners read everything).
  permission: readonly PermissionCode[]
  build(call: AppCall): unknown
}

export interface Area {
  name: string
  // Under /api/dashboard/v1.
  routes?: Route[]
  // Under /__dev, answered to loopback callers only.
  devRoutes?: Route[]
  // This area's members of a new app record (created, seeded, or restored from an older state file).
  blankApp?(app: AppCore, ownerEmail: string): Partial<AppAreaData>
  // Fills this area's members of a seeded app from the fixture; `created` is the seeding time.
  seedApp?(app: AppRecord, fixture: FixtureApp, created: string): void
  summary?: Summary
}
