// The apps a user owns or shares, creating one, and one app's detail with its counters.
import { accessTo, appView, newestLogs, recordLog, visibleApps } from "../access.ts"
import { appRoute, userRoute, type AppCall, type Area, type UserCall } from "../area.ts"
import { badRequest } from "../http.ts"
import { isAppType } from "../permissions.ts"
import { newId } from "../security.ts"
import { text, type Json } from "../values.ts"
import { keyStats } from "./keys.ts"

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

function appDetail({ store, app, access }: AppCall): Json {
  return {
    app: appView(store, app, access),
    key_stats: keyStats(app.keys),
    user_stats: { total: app.users.length },
    vars_count: app.vars.length,
    sessions_count: app.sessions_count,
    last_logs: newestLogs(app, 10).map((l) => ({ id: l.id, event: l.event, ip: l.ip, created_at: l.created_at, summary: l.summary })),
  }
}

export const appsArea: Area = {
  name: "apps",
  routes: [
    userRoute("GET", "/apps", listApps),
    userRoute("POST", "/apps", createApp, 201),
    appRoute("GET", "/apps/:id", appDetail),
  ],
}
