// The apps a user owns or shares, creating one, and one app's detail with its counters.
import { accessTo, appView, guardedMembers, newestLogs, recordLog, visibleApps } from "../access.ts"
import { appRoute, userRoute, type AppCall, type Area, type Summary, type UserCall } from "../area.ts"
import { badRequest } from "../http.ts"
import { isAppType } from "../permissions.ts"
import { newId } from "../security.ts"
import { text, type Json } from "../values.ts"
import { keyStats } from "./keys.ts"
import { teamArea } from "./team.ts"

function listApps({ store, user }: UserCall): Json {
  return { apps: visibleApps(store, user).map(({ app, access }) => appView(store, app, access)) }
}

function createApp(call: UserCall): Json {
  const { store, user, body } = call
  const name = text(body.name)
  if (!name) throw badRequest("App name is required.")
  if (name.length > 80) throw badRequest("App name must be at most 80 characters.")
  const useCase = body.use_case === undefined ? "general" : body.use_case
  if (!isAppType(useCase)) throw badRequest("Choose a use case from the list.")
  const id = newId("app_")
  const app = store.addApp({ id, name, use_case: useCase, owner_id: user.id }, user)
  const access = accessTo(app, user)!
  recordLog({ ...call, app, access }, {
    event: "app_create", category: "app", summary: `Created app ${name}`, subject_type: "app", subject_key: id,
  })
  return { message: "App created.", app: appView(store, app, access) }
}

// The app detail's members and who may read them; the log (with addresses) goes with the team's.
const detailMembers: Summary[] = [
  { member: "key_stats", permission: ["view_keys"], build: ({ app }) => keyStats(app.keys) },
  { member: "user_stats", permission: ["view_overview"], build: ({ app }) => ({ total: app.users.length }) },
  { member: "vars_count", permission: ["view_overview"], build: ({ app }) => app.vars.length },
  { member: "sessions_count", permission: ["view_overview"], build: ({ app }) => app.sessions_count },
  {
    member: "last_logs",
    permission: teamArea.summary?.permission ?? [],
    build: ({ app }) => newestLogs(app, 10).map((l) => ({ id: l.id, event: l.event, ip: l.ip, created_at: l.created_at, summary: l.summary })),
  },
]

function appDetail(call: AppCall): Json {
  return { app: appView(call.store, call.app, call.access), ...guardedMembers(call, detailMembers) }
}

export const appsArea: Area = {
  name: "apps",
  routes: [
    userRoute("GET", "/apps", listApps),
    userRoute("POST", "/apps", createApp, 201),
    appRoute("GET", "/apps/:id", appDetail),
  ],
}
