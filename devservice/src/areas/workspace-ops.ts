// GET /apps/{id}/workspace-ops: the caller's view of the app, then one member per area that gives a
// summary, each only for callers whose permissions let them read it.
import { appView, guardedMembers } from "../access.ts"
import { appRoute, type AppCall, type Area } from "../area.ts"
import type { Json } from "../values.ts"

export function workspaceOpsArea(areas: readonly Area[]): Area {
  const summaries = areas.flatMap((area) => (area.summary ? [area.summary] : []))
  const workspaceOps = (call: AppCall): Json => ({
    app: appView(call.store, call.app, call.access),
    ...guardedMembers(call, summaries),
  })
  return { name: "workspace-ops", routes: [appRoute("GET", "/apps/:id/workspace-ops", workspaceOps)] }
}
