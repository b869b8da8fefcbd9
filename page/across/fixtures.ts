// A small workspace of three apps for the across tests: Nebula (owned, orders, tickets, a team),
// Orbit (shared as a viewer: tickets and team, but its orders are not the viewer's to read) and
// Vega (owned, one order placed between two of Nebula's).
import type { AppRecord, WorkspaceOps } from "../foundation/views"
import type { AppWorkspace } from "./model"

export const nebula: AppRecord = { id: "app_n", name: "Nebula", is_owner: true }
export const orbit: AppRecord = { id: "app_o", name: "Orbit", is_owner: false, access_role: "viewer", permissions: { view_support: true, view_team: true, view_billing: false } }
export const vega: AppRecord = { id: "app_v", name: "Vega", is_owner: true }

export const workspaces: Record<string, WorkspaceOps> = {
  app_n: {
    storefront: {
      orders: [
        { id: "o3", created_at: "2026-12-03T10:00:00Z", customer_name: "Ana", customer_email: "Ana@X.test", status: "pending", product: { name: "Pro" } },
        { id: "o2", created_at: "2026-12-02T10:00:00Z", customer_name: "Bo", customer_email: "bo@x.test", status: "failed" },
        { id: "o1", created_at: "2026-12-01T10:00:00Z", customer_name: "Ana", customer_email: "ana@x.test", status: "paid", license_key: "NEB-AAAA" },
      ],
      fraud_queue: [{ customer_email: "cy@x.test", attempts: 4, failed: 4, risk_level: "high" }],
    },
    portal: {
      tickets: [
        { id: "t1", customer_email: "ana@x.test", customer_name: "Ana", status: "open" },
        { id: "t2", customer_email: "dee@x.test", customer_name: "Dee", status: "resolved" },
      ],
    },
    team: {
      members: [
        { id: "m0", email: "dana@x.test", display_name: "Dana", role: "owner", role_label: "Owner", is_owner: true },
        { id: "m1", email: "ava@x.test", display_name: "Ava", role: "admin", role_label: "Admin" },
      ],
      activity_by_teammate: [{ actor_email: "AVA@x.test", last_seen_at: "2026-12-04T08:00:00Z" }],
    },
  },
  // What a viewer gets from the service: its orders would be blanked; one is left in here to show
  // that the page does not rely on that.
  app_o: {
    storefront: { orders: [{ id: "o9", created_at: "2026-12-09T10:00:00Z", customer_email: "zed@x.test", status: "paid" }] },
    portal: { tickets: [{ id: "t9", customer_email: "ana@x.test", customer_name: "Ana O", status: "" }] },
    team: {
      members: [
        { id: "m5", email: "teo@x.test", display_name: "Teo", role: "owner", role_label: "Owner" },
        { id: "m6", email: "ava@x.test", display_name: "Ava", role: "viewer", role_label: "Viewer" },
      ],
    },
  },
  app_v: {
    storefront: { orders: [{ id: "v1", created_at: "2026-12-02T12:00:00Z", customer_email: "eve@x.test", status: "paid" }] },
  },
}

export const threeApps: AppWorkspace[] = [nebula, orbit, vega].map((app) => ({ app, workspace: workspaces[app.id] }))
