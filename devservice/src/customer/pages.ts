// The customer's side of an app, at the addresses the desktop opens: the store (/store/{slug}), an
// order's checkout (/checkout/{order}) and the portal with its support desk (/portal/{slug}).
// Plain server-rendered pages without script. Every form carries a token against cross-site posts;
// every page is sent with a content security policy that allows no script and no outside form target.
// The pages call the same store and portal logic as the dashboard; they reach nothing else of it.
import { randomBytes } from "node:crypto"
import type { IncomingMessage, ServerResponse } from "node:http"
import type { TLSSocket } from "node:tls"
import { HttpError, readBodyText } from "../http.ts"
import { match, segments } from "../routing.ts"
import type { Store } from "../store.ts"
import { missing, TOKEN_FIELD, type PageAnswer, type PageRoute } from "./common.ts"
import { browserId, cookieHeader, FormTokens, newBrowserId } from "./form-token.ts"
import { documentOf, html } from "./html.ts"
import { portalRoutes } from "./portal-pages.ts"
import { storeRoutes } from "./store-pages.ts"

const routes: readonly PageRoute[] = [...storeRoutes, ...portalRoutes]
const TOPS = new Set(["store", "checkout", "portal"])

const SECURITY_HEADERS = {
  "X-Content-Type-Options": "nosniff",
  "X-Frame-Options": "DENY",
  // Links the customer keeps (a ticket's) must not travel to the logo's host. ("no-referrer" would
  // also make the browser send its form posts with "Origin: null", which the service refuses.)
  "Referrer-Policy": "same-origin",
  "Cache-Control": "no-store",
}

function send(res: ServerResponse, status: number, body: string, nonce: string, cookie?: string): void {
  res.writeHead(status, {
    "Content-Type": "text/html; charset=utf-8",
    "Content-Length": Buffer.byteLength(body),
    "Content-Security-Policy": `default-src 'none'; style-src 'nonce-${nonce}'; img-src http: https:; form-action 'self'; base-uri 'none'; frame-ancestors 'none'`,
    ...SECURITY_HEADERS,
    ...(cookie ? { "Set-Cookie": cookie } : {}),
  })
  res.end(body)
}

async function readForm(req: IncomingMessage, limit: number): Promise<URLSearchParams> {
  const type = req.headers["content-type"] ?? ""
  if (!/^application\/x-www-form-urlencoded\s*(;|$)/i.test(type)) {
    throw new HttpError(415, "Send the form from its page.")
  }
  return new URLSearchParams(await readBodyText(req, limit))
}

export interface CustomerPagesOptions {
  maxBodyBytes: number
  // Called after every form post, so the state can be saved.
  onChange?: () => void
}

// A handler for the customer pages' paths; false for any other path.
export function customerPages(store: Store, options: CustomerPagesOptions) {
  const tokens = new FormTokens()
  return async (req: IncomingMessage, res: ServerResponse, path: string): Promise<boolean> => {
    const top = path.split("/")[1]
    if (!TOPS.has(top)) return false
    const nonce = randomBytes(16).toString("base64")
    let browser = browserId(req)
    const cookie = browser ? undefined : cookieHeader((browser = newBrowserId()))
    const show = (answer: PageAnswer) => {
      if ("redirect" in answer) {
        res.writeHead(303, { Location: answer.redirect, ...SECURITY_HEADERS, ...(cookie ? { "Set-Cookie": cookie } : {}) })
        res.end()
      } else {
        send(res, answer.status ?? 200, documentOf(answer.brand, answer.title, answer.main, nonce), nonce, cookie)
      }
    }
    try {
      const method = req.method ?? "GET"
      const { route, params, allowed } = match(routes, method, segments(path))
      if (!route) {
        if (allowed.length) res.setHeader("Allow", allowed.join(", "))
        show(allowed.length ? missing("Wrong method", "Open this page from its link.", 405) : missing("Nothing here", "There is no page at this address."))
        return true
      }
      let form = new URLSearchParams()
      if (method === "POST") {
        form = await readForm(req, options.maxBodyBytes)
        if (!tokens.accepts(browserId(req), path, form.get(TOKEN_FIELD) ?? "")) {
          show(missing("Form expired", "This form has expired. Go back, reload the page and send it again.", 403))
          return true
        }
      }
      const host = req.headers.host ?? "127.0.0.1"
      const origin = `${(req.socket as TLSSocket).encrypted ? "https" : "http"}://${host}`
      const ip = req.socket.remoteAddress?.replace(/^::ffff:/, "") ?? ""
      const tokenField = (action: string) => html`<input type="hidden" name="${TOKEN_FIELD}" value="${tokens.issue(browser, action)}">`
      try {
        show(route.run({ store, params, form, ip, origin, tokenField }))
      } finally {
        if (method === "POST") options.onChange?.()
      }
    } catch (error) {
      if (!(error instanceof HttpError) || res.headersSent) throw error
      show(missing("Something went wrong", error.message, error.status))
    }
    return true
  }
}
