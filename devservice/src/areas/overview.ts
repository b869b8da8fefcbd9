// The signed-in user's overview across every app they can open: counters, launch steps, recent activity.
import { appView, mayRead, visibleApps } from "../access.ts"
import { userRoute, type Area, type UserCall } from "../area.ts"
import { newestFirst, type Json } from "../values.ts"
import { openTickets, portalArea } from "./portal.ts"
import { paidRevenueUsd, storefrontArea } from "./storefront.ts"
import { teamArea } from "./team.ts"

// Each figure counts only the apps whose part the user may read there.
const readers = {
  keys: ["view_keys"],
  users: ["view_overview"],
  logs: teamArea.summary?.permission ?? [],
  tickets: portalArea.summary?.permission ?? [],
  revenue: storefrontArea.summary?.permission ?? [],
} as const

function overview({ store, user }: UserCall): Json {
  const visible = visibleApps(store, user)
  const readable = (part: keyof typeof readers) => visible.filter((v) => mayRead(v.access, readers[part])).map((v) => v.app)
  const owned = visible.filter((v) => v.access.isOwner).map((v) => v.app)
  const keys = readable("keys").flatMap((app) => app.keys)
  const activeKeys = keys.filter((k) => !k.revoked && !k.paused).length
  const users = readable("users").flatMap((app) => app.users.map((u) => ({ ...u, app_name: app.name })))
  const logs = readable("logs").flatMap((app) => app.logs.map((l) => ({ ...l, app_name: app.name })))
  const ticketCount = readable("tickets").flatMap((app) => openTickets(app)).length
  const paidRevenue = paidRevenueUsd(readable("revenue").flatMap((app) => app.storefront.orders))
  const step = (label: string, description: string, done: boolean) => ({ label, description, done })
  return {
    apps: visible.map(({ app, access }) => appView(store, app, access)),
    key_count: keys.length,
    cockpit_cards: [
      { label: "Apps", value: visible.length, sub: `${owned.length} owned, ${visible.length - owned.length} shared with you` },
      { label: "Active keys", value: activeKeys, sub: `${keys.length} issued in all` },
      { label: "End users", value: users.length, sub: "Across every app you can open" },
      { label: "Revenue", value: `$${paidRevenue.toFixed(2)}`, sub: `${ticketCount} open support tickets` },
    ],
    launch_steps: [
      step("Verify your email", "Confirm the address on your account.", user.email_verified),
      step("Create your first app", "Register the application you want to protect.", owned.length > 0),
      step("Generate your first key", "Issue a licence key from the Keys tab.", owned.some((a) => a.keys.length > 0)),
      step("Add your first product", "Set up a product in the Store tab.", owned.some((a) => a.storefront.products.length > 0)),
      step("Publish your first release", "Put a build on a release channel.", owned.some((a) => a.releases.history.length > 0)),
      step("Invite a teammate", "Share an app from the Access tab.", owned.some((a) => a.members.length > 0 || a.team.invites.length > 0)),
    ],
    recent_logs: logs.sort(newestFirst).slice(0, 10).map((l) => ({ event: l.event, app_name: l.app_name, created_at: l.created_at, summary: l.summary })),
    recent_users: users.sort(newestFirst).slice(0, 8).map((u) => ({ username: u.username, app_name: u.app_name, created_at: u.created_at })),
  }
}

export const overviewArea: Area = {
  name: "overview",
  routes: [userRoute("GET", "/overview", overview)],
}
