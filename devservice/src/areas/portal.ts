// The customer portal's settings and its support tickets: the workspace-ops record's `portal` member.
import type { Area } from "../area.ts"
import type { AppRecord } from "../store.ts"
import type { Json } from "../values.ts"

export interface PortalData {
  enabled: boolean
  brand_name: string
  hero_title: string
  hero_text: string
  support_email: string
  logo_url: string
  accent_color: string
  device_trust_enabled: boolean
  passkeys_enabled: boolean
  sso_enabled: boolean
  custom_domain: string
  slug: string
  tickets: Json[]
}

function slugOf(name: string, id: string): string {
  const base = name.toLowerCase().replace(/[^a-z0-9]+/g, "-").replace(/^-+|-+$/g, "").slice(0, 32)
  return base ? `${base}-${id.slice(-4)}` : id
}

export function openTickets(app: AppRecord): Json[] {
  return app.portal.tickets.filter((t) => t.status !== "resolved" && t.status !== "closed")
}

export const portalArea: Area = {
  name: "portal",
  blankApp: (app, ownerEmail) => ({
    portal: {
      enabled: false,
      brand_name: app.name,
      hero_title: `Welcome to ${app.name}`,
      hero_text: "Manage your licence, devices and downloads.",
      support_email: ownerEmail,
      logo_url: "",
      accent_color: "",
      device_trust_enabled: false,
      passkeys_enabled: false,
      sso_enabled: false,
      custom_domain: "",
      slug: slugOf(app.name, app.id),
      tickets: [],
    },
  }),
  seedApp(app, fixture) {
    app.portal = { ...app.portal, ...fixture.portal }
  },
  summary: {
    member: "portal",
    permission: ["view_support", "manage_support", "manage_portal"],
    build: ({ app }) => {
      const url = `/portal/${app.portal.slug}`
      return {
        ...structuredClone(app.portal),
        ticket_count: app.portal.tickets.length,
        public_url: app.portal.custom_domain ? `https://${app.portal.custom_domain}` : url,
        url,
        store_url: `/store/${app.portal.slug}`,
      }
    },
  },
}
