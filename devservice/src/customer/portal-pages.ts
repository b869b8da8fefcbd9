// The portal page (the app's welcome, its sign-in options and a form to write to support) and a
// ticket's thread, which the customer reaches with the secret link they were given on opening it.
import { addCustomerMessage, openCustomerTicket, ticketByLink, ticketPriorities, type TicketRecord } from "../areas/portal.ts"
import type { AppRecord } from "../store.ts"
import { missing, notice, onPortal, portalApp, refusalText, type PageAnswer, type PageCall, type PageRoute } from "./common.ts"
import { brandOf, html } from "./html.ts"

const portalPath = (app: AppRecord) => `/portal/${encodeURIComponent(app.portal.slug)}`
const threadPath = (app: AppRecord, link: string) => `${portalPath(app)}/tickets/${encodeURIComponent(link)}`

const STATUS_TEXT: Record<string, string> = {
  open: "Open",
  pending: "Waiting for your answer",
  resolved: "Resolved",
  closed: "Closed",
}

const capitalised = (word: string) => word.charAt(0).toUpperCase() + word.slice(1)

function portalPage(call: PageCall, app: AppRecord, error = "", values = new URLSearchParams()): PageAnswer {
  const brand = brandOf(app.portal)
  const { portal } = app
  const options = [
    portal.passkeys_enabled && "Passkeys: sign in with a passkey instead of a password.",
    portal.device_trust_enabled && "Trusted devices: a sign-in from a new device is confirmed by e-mail first.",
    portal.sso_enabled && "Team single sign-on: teams sign in through their company's identity provider.",
  ].filter((text): text is string => Boolean(text))
  const action = `${portalPath(app)}/tickets`
  const priority = values.get("priority") ?? "normal"
  const value = (name: string) => values.get(name) ?? ""
  return {
    status: error ? 400 : 200,
    brand,
    title: "Customer portal",
    main: html`<section>
<h1>${portal.hero_title || brand.name}</h1>
${portal.hero_text ? html`<p>${portal.hero_text}</p>` : ""}
<p><a href="/store/${encodeURIComponent(portal.slug)}">Buy or renew a licence</a></p>
${options.length ? html`<h2>Signing in</h2><ul class="options">${options.map((text) => html`<li>${text}</li>`)}</ul>` : ""}
</section>
<section>
<h2>Contact support</h2>
${error ? notice(error, "error") : ""}
<form method="post" action="${action}">
${call.tokenField(action)}
<label for="customer_name">Name</label>
<input type="text" id="customer_name" name="customer_name" maxlength="80" autocomplete="name" value="${value("customer_name")}">
<label for="customer_email">E-mail</label>
<input type="email" id="customer_email" name="customer_email" required maxlength="254" autocomplete="email" value="${value("customer_email")}">
<label for="subject">Subject</label>
<input type="text" id="subject" name="subject" required maxlength="160" value="${value("subject")}">
<label for="priority">Priority</label>
<select id="priority" name="priority">
${ticketPriorities.map((p) => html`<option value="${p}"${p === priority ? html` selected` : ""}>${capitalised(p)}</option>`)}
</select>
<label for="body">Message</label>
<textarea id="body" name="body" required maxlength="5000">${value("body")}</textarea>
<button type="submit">Open ticket</button>
</form>
</section>`,
  }
}

function threadPage(call: PageCall, app: AppRecord, ticket: TicketRecord, link: string, error = "", draft = ""): PageAnswer {
  const brand = brandOf(app.portal)
  const action = threadPath(app, link)
  return {
    status: error ? 400 : 200,
    brand,
    title: "Support ticket",
    main: html`<section>
<h1>${ticket.subject}</h1>
<p>Status: <strong id="ticket-status">${STATUS_TEXT[ticket.status] ?? ticket.status}</strong></p>
<div class="notice" role="note">Keep this page's address: it is the only way back to this conversation.<br>
<a href="${action}">${call.origin}${action}</a></div>
<div id="thread">
${ticket.messages.map(
  (m) => html`<div class="message ${m.author_type === "customer" ? "customer" : "agent"}"><div class="who">${m.author_type === "customer" ? "You" : `${brand.name} support`} · ${m.created_at}</div>${m.body}</div>`,
)}
</div>
</section>
<section>
<h2>Answer</h2>
${error ? notice(error, "error") : ""}
<form method="post" action="${action}">
${call.tokenField(action)}
<label for="body">Your answer</label>
<textarea id="body" name="body" required maxlength="5000">${draft}</textarea>
<button type="submit">Send answer</button>
</form>
</section>
<p class="muted"><a href="${portalPath(app)}">Back to the portal</a></p>`,
  }
}

function openTicket(call: PageCall, app: AppRecord): PageAnswer {
  const field = (name: string) => call.form.get(name) ?? ""
  try {
    const { link } = openCustomerTicket(call.store, app, {
      customer_name: field("customer_name"),
      customer_email: field("customer_email"),
      subject: field("subject"),
      priority: field("priority"),
      body: field("body"),
    })
    return { redirect: threadPath(app, link) }
  } catch (error) {
    return portalPage(call, app, refusalText(error), call.form)
  }
}

// The ticket behind the link, with its app, or the page to show instead.
function threadOf(call: PageCall): { app: AppRecord; ticket: TicketRecord } | PageAnswer {
  const app = portalApp(call.store, call.params.slug)
  if (!("id" in app)) return app
  const ticket = ticketByLink(app, call.params.link)
  if (!ticket) return missing("Nothing here", "This conversation link is not valid. Open a new ticket on the portal page.")
  return { app, ticket }
}

function openThread(call: PageCall): PageAnswer {
  const found = threadOf(call)
  return "ticket" in found ? threadPage(call, found.app, found.ticket, call.params.link) : found
}

function answer(call: PageCall): PageAnswer {
  const found = threadOf(call)
  if (!("ticket" in found)) return found
  const { app, ticket } = found
  try {
    addCustomerMessage(call.store, ticket, { body: call.form.get("body") ?? "" })
    return { redirect: threadPath(app, call.params.link) }
  } catch (error) {
    return threadPage(call, app, ticket, call.params.link, refusalText(error), call.form.get("body") ?? "")
  }
}

export const portalRoutes: PageRoute[] = [
  { method: "GET", path: "/portal/:slug", run: onPortal((call, app) => portalPage(call, app)) },
  { method: "POST", path: "/portal/:slug/tickets", run: onPortal(openTicket) },
  { method: "GET", path: "/portal/:slug/tickets/:link", run: openThread },
  { method: "POST", path: "/portal/:slug/tickets/:link", run: answer },
]
