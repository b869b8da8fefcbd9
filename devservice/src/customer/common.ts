// What the customer pages share: the call a page gets, its answer, and the answers for an address
// with nothing to show or a portal that is switched off.
import { HttpError } from "../http.ts"
import type { AppRecord, Store } from "../store.ts"
import { brandOf, html, type Brand, type Html } from "./html.ts"

export interface PageCall {
  store: Store
  params: Record<string, string>
  // The posted form (empty for a GET).
  form: URLSearchParams
  ip: string
  // This service's origin as the browser addresses it, for links the customer should keep.
  origin: string
  // The hidden field a form posting to `action` carries.
  tokenField(action: string): Html
}

export type PageAnswer = { status?: number; brand: Brand; title: string; main: Html } | { redirect: string }

export interface PageRoute {
  method: "GET" | "POST"
  path: string
  run(call: PageCall): PageAnswer
}

export const TOKEN_FIELD = "form_token"

const NEUTRAL = brandOf({ brand_name: "", accent_color: "", logo_url: "", support_email: "" })

// An answer for an address with nothing to show (no such store, order or conversation), or for a
// request refused before any app is known.
export function missing(title: string, text: string, status = 404): PageAnswer {
  return { status, brand: NEUTRAL, title, main: html`<section><h1>${title}</h1><p>${text}</p></section>` }
}

// The app whose portal lives at `slug`, or the page to show instead: nothing there, or the portal
// switched off on the dashboard.
export function portalApp(store: Store, slug: string): AppRecord | PageAnswer {
  const app = store.apps.find((a) => a.portal.slug === slug)
  if (!app) return missing("Nothing here", "There is no portal at this address.")
  if (!app.portal.enabled) return closed(app)
  return app
}

// A page of the portal at ":slug": `run` gets its app, once it is known to be there and open.
export function onPortal(run: (call: PageCall, app: AppRecord) => PageAnswer) {
  return (call: PageCall): PageAnswer => {
    const app = portalApp(call.store, call.params.slug)
    return "id" in app ? run(call, app) : app
  }
}

export function closed(app: AppRecord): PageAnswer {
  const brand = brandOf(app.portal)
  return {
    status: 403,
    brand,
    title: "Portal closed",
    main: html`<section><h1>This portal is closed</h1><p>${brand.name} has not opened its customer portal. Please try again later.</p></section>`,
  }
}

// A refusal of the service's rules (a bad coupon, an empty message) as a notice above a form.
export function refusalText(error: unknown): string {
  if (error instanceof HttpError && error.status < 500) return error.message
  throw error
}

export function notice(text: string, tone: "ok" | "error" = "ok"): Html {
  return tone === "error" ? html`<div class="notice error" role="alert">${text}</div>` : html`<div class="notice" role="status">${text}</div>`
}

