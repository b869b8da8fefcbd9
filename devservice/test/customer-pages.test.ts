// The customer's side over HTTP, as a browser meets it: the store page starts a checkout, the
// checkout page pays or fails the order (the key shown once), the portal page opens a ticket whose
// link leads back to the thread. Forms need their page's token; a switched-off portal says so;
// whatever a customer or the brand settings hold comes back as text.
import assert from "node:assert/strict"
import { after, before, describe, test } from "node:test"
import type { Fixture } from "../src/store.ts"
import { startService, type TestService } from "./helpers.ts"

const seed = {
  accounts: [
    { id: "acct_owner", email: "owner@example.test", username: "owner" },
    { id: "acct_other", email: "other@example.test", username: "other" },
  ],
  apps: [
    {
      id: "app_a", name: "Alpha", owner_id: "acct_owner", key_prefix: "ALP",
      portal: { enabled: true, slug: "alpha", brand_name: "Alpha Tools", accent_color: "#123abc", support_email: "help@alpha.example", passkeys_enabled: true },
      storefront: {
        products: [
          { id: "prd_pro", code: "pro", name: "Alpha Pro", price_usd: "50.00", billing_interval: "yearly", max_activations: 2, duration_days: 365 },
          { id: "prd_old", code: "old", name: "Retired plan", price_usd: "5.00", enabled: false },
        ],
        coupons: [{ id: "cpn_1", code: "HALF", discount_type: "percent", discount_value: "50.00", max_redemptions: 10 }],
      },
    },
    { id: "app_b", name: "Bravo", owner_id: "acct_other", portal: { enabled: false, slug: "bravo" }, storefront: { products: [{ code: "b", name: "B", price_usd: "1.00" }] } },
  ],
} as Fixture

// A browser: keeps the cookie the pages set and reads the token of the form posting to an address.
class Browser {
  cookie = ""
  constructor(readonly origin: string) {}

  async get(path: string) {
    const response = await fetch(this.origin + path, { headers: this.headers(), redirect: "manual" })
    this.keep(response)
    return { status: response.status, html: await response.text(), headers: response.headers }
  }

  async post(path: string, fields: Record<string, string>, token: string | null = "from-page", from = path) {
    const form = new URLSearchParams(fields)
    if (token === "from-page") form.set("form_token", tokenFor((await this.get(from)).html, path))
    else if (token !== null) form.set("form_token", token)
    const response = await fetch(this.origin + path, {
      method: "POST",
      headers: { ...this.headers(), "Content-Type": "application/x-www-form-urlencoded", Origin: this.origin },
      body: form.toString(),
      redirect: "manual",
    })
    this.keep(response)
    return { status: response.status, html: await response.text(), location: response.headers.get("location") ?? "" }
  }

  private headers(): Record<string, string> {
    return this.cookie ? { Cookie: this.cookie } : {}
  }

  private keep(response: Response) {
    const set = response.headers.get("set-cookie")
    if (set) this.cookie = set.split(";")[0]
  }
}

function tokenFor(html: string, action: string): string {
  const form = new RegExp(`<form method="post" action="${action.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}">\\s*<input type="hidden" name="form_token" value="([^"]+)">`).exec(html)
  if (!form) throw new Error(`no form posting to ${action} on the page`)
  return form[1]
}

// The page's text as a reader sees it (tags dropped, entities decoded).
function textOf(html: string): string {
  return html
    .replace(/<style[\s\S]*?<\/style>/g, "")
    .replace(/<[^>]+>/g, " ")
    .replace(/&lt;/g, "<").replace(/&gt;/g, ">").replace(/&quot;/g, '"').replace(/&#39;/g, "'").replace(/&amp;/g, "&")
    .replace(/\s+/g, " ")
}

let service: TestService
let owner: string
before(async () => {
  service = await startService({}, {}, seed)
  owner = await service.signIn("owner@example.test")
})
after(() => service.close())

const workspace = async () => (await service.call("GET", "/apps/app_a/workspace-ops", { token: owner })).body
const appA = () => service.state.apps.find((a) => a.id === "app_a")!

describe("buying on the store page", () => {
  test("a coupon, the checkout, a test payment: the order is paid and its key shown once", async () => {
    const browser = new Browser(service.origin)
    const store = await browser.get("/store/alpha")
    assert.equal(store.status, 200)
    const text = textOf(store.html)
    assert.match(text, /Alpha Pro \$50\.00 per year/)
    assert.doesNotMatch(text, /Retired plan/, "disabled products are not for sale")
    assert.match(store.html, /--accent: #123abc;/)
    assert.match(text, /Questions\? Write to help@alpha\.example/)

    const started = await browser.post("/store/alpha/checkout", { product_code: "pro", customer_email: "Buyer@Example.test", customer_name: "Ada", coupon_code: "half", provider: "paypal" }, "from-page", "/store/alpha")
    assert.equal(started.status, 303, started.html)
    const order = appA().storefront.orders.at(-1)!
    assert.equal(started.location, `/checkout/${order.id}`)
    assert.deepEqual([order.status, order.customer_email, order.final_amount_usd, order.coupon_code, order.provider], ["pending", "buyer@example.test", "25.00", "HALF", "paypal"])

    const checkout = await browser.get(started.location)
    assert.match(textOf(checkout.html), /Price \$50\.00 Discount −\$25\.00 \(coupon HALF\) Total \$25\.00 Status Waiting for payment/)
    assert.match(textOf(checkout.html), /Through PayPal/)

    const paid = await browser.post(`${started.location}/pay`, {}, "from-page", started.location)
    assert.equal(paid.status, 200, paid.html)
    const key = /id="licence-key">([^<]+)</.exec(paid.html)?.[1]
    assert.ok(key, "the key is on the page")
    assert.equal(order.license_key, key)
    assert.match(textOf(paid.html), /Payment received\. Thank you!/)

    // The dashboard sees what "Mark paid" would have done, done by the customer.
    const ops = await workspace()
    assert.equal(ops.storefront.orders.find((o: { id: string }) => o.id === order.id).status, "paid")
    const keys = (await service.call("GET", "/apps/app_a/keys", { token: owner })).body.keys
    assert.deepEqual(keys.filter((k: { key: string }) => k.key === key).map((k: { max_activations: number }) => k.max_activations), [2])
    const log = appA().logs.find((l) => l.event === "order_mark_paid" && l.subject_key === order.id)
    assert.deepEqual([log?.actor_email, log?.actor_role], ["buyer@example.test", "customer"])

    // Shown once: the checkout page no longer carries it, and paying again is refused.
    const later = await browser.get(started.location)
    assert.doesNotMatch(later.html, new RegExp(key))
    assert.match(textOf(later.html), /Status Paid .*shown once/)
    assert.doesNotMatch(later.html, /action="[^"]*\/pay"/)
    const again = await browser.post(`${started.location}/pay`, {}, tokenFor(checkout.html, `${started.location}/pay`))
    assert.equal(again.status, 409)
    assert.match(textOf(again.html), /This order is already paid\./)
    assert.doesNotMatch(again.html, new RegExp(key))
  })

  test("a failed test payment gives the coupon back and can be paid after all", async () => {
    const browser = new Browser(service.origin)
    const started = await browser.post("/store/alpha/checkout", { product_code: "pro", customer_email: "fail@example.test", coupon_code: "HALF" }, "from-page", "/store/alpha")
    const coupon = appA().storefront.coupons[0]
    const redeemed = coupon.redemption_count
    const failed = await browser.post(`${started.location}/fail`, {}, "from-page", started.location)
    assert.deepEqual([failed.status, failed.location], [303, started.location])
    assert.equal(coupon.redemption_count, redeemed - 1)
    const page = await browser.get(started.location)
    assert.match(textOf(page.html), /Status Payment failed/)
    assert.match(page.html, /action="[^"]*\/pay"/)
    assert.doesNotMatch(page.html, /action="[^"]*\/fail"/)
    const paid = await browser.post(`${started.location}/pay`, {}, tokenFor(page.html, `${started.location}/pay`))
    assert.equal(paid.status, 200)
    assert.equal(coupon.redemption_count, redeemed)
  })

  test("the service's refusals come back on the form with what was typed", async () => {
    const browser = new Browser(service.origin)
    const cases: [Record<string, string>, string][] = [
      [{ product_code: "pro", customer_email: "not-an-address" }, "Enter a valid email address."],
      [{ product_code: "pro", customer_email: "a@example.test", coupon_code: "NOPE" }, "There is no coupon NOPE."],
      [{ product_code: "old", customer_email: "a@example.test" }, "There is no product old for sale."],
      [{ customer_email: "a@example.test" }, "Choose a product to buy."],
      [{ product_code: "pro", customer_email: "a@example.test", provider: "cash" }, "Payment provider must be one of stripe, paypal, crypto."],
    ]
    const orders = appA().storefront.orders.length
    for (const [fields, message] of cases) {
      const refused = await browser.post("/store/alpha/checkout", fields, "from-page", "/store/alpha")
      assert.equal(refused.status, 400, message)
      assert.match(refused.html, /role="alert"/)
      assert.ok(textOf(refused.html).includes(message), message)
      if (fields.customer_email) assert.ok(refused.html.includes(`value="${fields.customer_email}"`))
    }
    assert.equal(appA().storefront.orders.length, orders, "no order was placed")
  })
})

describe("what the pages refuse", () => {
  test("a form post needs the token its page issued to this browser, for that form", async () => {
    const browser = new Browser(service.origin)
    const page = await browser.get("/store/alpha")
    const token = tokenFor(page.html, "/store/alpha/checkout")
    const fields = { product_code: "pro", customer_email: "x@example.test" }
    const stranger = new Browser(service.origin)
    await stranger.get("/store/alpha")
    const orders = appA().storefront.orders.length
    const cases: [string, Browser, string | null][] = [
      ["no token", browser, null],
      ["a made-up token", browser, "A".repeat(43)],
      ["another browser's token", stranger, token],
      ["the token of another form", browser, tokenFor((await browser.get("/portal/alpha")).html, "/portal/alpha/tickets")],
    ]
    for (const [name, who, value] of cases) {
      const refused = await who.post("/store/alpha/checkout", fields, value)
      assert.equal(refused.status, 403, name)
      assert.match(textOf(refused.html), /This form has expired/, name)
    }
    const cookieless = await fetch(`${service.origin}/store/alpha/checkout`, {
      method: "POST", headers: { "Content-Type": "application/x-www-form-urlencoded" }, body: new URLSearchParams({ ...fields, form_token: token }).toString(),
    })
    assert.equal(cookieless.status, 403, "no cookie")
    // A post from another site is refused before anything else.
    const crossSite = await fetch(`${service.origin}/store/alpha/checkout`, {
      method: "POST", headers: { "Content-Type": "application/x-www-form-urlencoded", Origin: "https://evil.example", Cookie: browser.cookie },
      body: new URLSearchParams({ ...fields, form_token: token }).toString(),
    })
    assert.equal(crossSite.status, 403)
    assert.equal(appA().storefront.orders.length, orders)
    assert.equal((await browser.post("/store/alpha/checkout", fields, token)).status, 303, "the right token still works")
  })

  test("every page carries a policy without script, and the cookie stays on this site", async () => {
    const response = await fetch(`${service.origin}/portal/alpha`)
    const policy = response.headers.get("content-security-policy") ?? ""
    assert.match(policy, /default-src 'none'/)
    assert.match(policy, /form-action 'self'/)
    assert.match(policy, /frame-ancestors 'none'/)
    assert.doesNotMatch(policy, /script-src|unsafe/)
    assert.equal(response.headers.get("referrer-policy"), "same-origin")
    assert.match(response.headers.get("set-cookie") ?? "", /^corvane_form=[\w-]+; Path=\/; HttpOnly; SameSite=Strict$/)
    assert.doesNotMatch(await response.text(), /<script/i)
  })

  test("a switched-off portal says so on every page and takes no post", async () => {
    const browser = new Browser(service.origin)
    for (const path of ["/store/bravo", "/portal/bravo"]) {
      const page = await browser.get(path)
      assert.equal(page.status, 403, path)
      assert.match(textOf(page.html), /This portal is closed Bravo has not opened its customer portal/, path)
      assert.doesNotMatch(page.html, /<form/, path)
    }
    // An order placed before the portal was switched off cannot be paid from its checkout either.
    const bravo = service.state.apps.find((a) => a.id === "app_b")!
    bravo.portal.enabled = true
    const started = await browser.post("/store/bravo/checkout", { product_code: "b", customer_email: "b@example.test" }, "from-page", "/store/bravo")
    const page = await browser.get(started.location)
    bravo.portal.enabled = false
    assert.equal((await browser.get(started.location)).status, 403)
    const refused = await browser.post(`${started.location}/pay`, {}, tokenFor(page.html, `${started.location}/pay`))
    assert.equal(refused.status, 403)
    assert.equal(bravo.storefront.orders[0].status, "pending")
  })

  test("unknown addresses answer a page, not the dashboard's data", async () => {
    const browser = new Browser(service.origin)
    for (const path of ["/store/nope", "/portal/nope", "/checkout/ord_nope", "/portal/alpha/tickets/made-up-link", "/store/alpha/extra", "/checkout"]) {
      const page = await browser.get(path)
      assert.equal(page.status, 404, path)
      assert.match(page.headers.get("content-type") ?? "", /^text\/html/, path)
    }
    assert.equal((await browser.get("/store/%E0%A4%A")).status, 400)
    assert.equal((await browser.post("/store/alpha", {}, null)).status, 405)
  })
})

describe("support from the portal page", () => {
  test("a customer opens a ticket, the agent answers on the dashboard, the customer answers back", async () => {
    const browser = new Browser(service.origin)
    const portal = await browser.get("/portal/alpha")
    assert.match(textOf(portal.html), /Passkeys: sign in with a passkey/)
    assert.doesNotMatch(textOf(portal.html), /Trusted devices|single sign-on/)

    const opened = await browser.post("/portal/alpha/tickets", { customer_name: "Cy", customer_email: "cy@example.test", subject: "Cannot activate", priority: "high", body: "It says the key is used up." }, "from-page", "/portal/alpha")
    assert.equal(opened.status, 303, opened.html)
    assert.match(opened.location, /^\/portal\/alpha\/tickets\/[\w-]{40,}$/)
    const thread = await browser.get(opened.location)
    assert.match(textOf(thread.html), /Cannot activate Status: Open Keep this page's address/)
    assert.ok(thread.html.includes(`${service.origin}${opened.location}`), "the whole link is on the page")
    assert.match(textOf(thread.html), /You · \S+ It says the key is used up\./)

    // On the dashboard: the ticket, without anything that leads to the customer's link.
    const ticket = (await workspace()).portal.tickets.find((t: { subject: string }) => t.subject === "Cannot activate")
    assert.deepEqual([ticket.customer_email, ticket.priority, ticket.status, ticket.messages.length], ["cy@example.test", "high", "open", 1])
    assert.equal("customer_link_digest" in ticket, false)
    assert.doesNotMatch(JSON.stringify(await workspace()), new RegExp(opened.location.split("/").pop()!))

    let reply = await service.call("POST", `/apps/app_a/support/${ticket.id}/reply`, { token: owner, body: { body: "Reset it for you." } })
    assert.equal(reply.status, 200)
    reply = await service.call("POST", `/apps/app_a/support/${ticket.id}/status`, { token: owner, body: { status: "pending" } })
    const answered = await browser.get(opened.location)
    assert.match(textOf(answered.html), /Status: Waiting for your answer/)
    assert.match(textOf(answered.html), /Alpha Tools support · \S+ Reset it for you\./)
    assert.doesNotMatch(answered.html, /owner@example\.test/, "the agent's own address stays on the dashboard")

    const back = await browser.post(opened.location, { body: "Works now, thanks." })
    assert.deepEqual([back.status, back.location], [303, opened.location])
    const after = (await workspace()).portal.tickets.find((t: { id: string }) => t.id === ticket.id)
    assert.deepEqual([after.status, after.messages.at(-1).author_type, after.messages.at(-1).body], ["open", "customer", "Works now, thanks."])

    const empty = await browser.post(opened.location, { body: "   " })
    assert.equal(empty.status, 400)
    assert.match(textOf(empty.html), /Write a message first\./)
    // The link opens its thread under its own portal only.
    assert.equal((await browser.get(opened.location.replace("/alpha/", "/bravo/"))).status, 403)
    service.state.apps.find((a) => a.id === "app_b")!.portal.enabled = true
    assert.equal((await browser.get(opened.location.replace("/alpha/", "/bravo/"))).status, 404)
    service.state.apps.find((a) => a.id === "app_b")!.portal.enabled = false
  })

  test("hostile texts in every customer field and in the brand come back as text", async () => {
    const hostile = `<script>alert("x")</script><img src=x onerror=alert(1)>'"&amp;`
    const long = "W".repeat(4000)
    let reply = await service.call("POST", "/apps/app_a/portal", { token: owner, body: { brand_name: `${hostile}`.slice(0, 80), hero_title: hostile, hero_text: hostile } })
    assert.equal(reply.status, 200, reply.body.message)
    const browser = new Browser(service.origin)
    const opened = await browser.post("/portal/alpha/tickets", { customer_name: hostile, customer_email: "h@example.test", subject: hostile, body: `${hostile}\n${long}` }, "from-page", "/portal/alpha")
    assert.equal(opened.status, 303, opened.html)
    await browser.post(opened.location, { body: hostile })
    const ticket = appA().portal.tickets.at(-1)!
    reply = await service.call("POST", `/apps/app_a/support/${ticket.id}/reply`, { token: owner, body: { body: hostile } })
    const started = await browser.post("/store/alpha/checkout", { product_code: "pro", customer_email: "h@example.test", customer_name: hostile }, "from-page", "/store/alpha")
    const refused = await browser.post("/store/alpha/checkout", { product_code: "pro", customer_email: "h@example.test", coupon_code: hostile }, "from-page", "/store/alpha")
    const pages = [
      (await browser.get("/portal/alpha")).html,
      (await browser.get("/store/alpha")).html,
      (await browser.get(opened.location)).html,
      (await browser.get(started.location)).html,
      refused.html,
    ]
    for (const page of pages) {
      assert.doesNotMatch(page, /<script|<img src=x/i)
      assert.ok(page.includes("&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;"), "shown as text")
    }
    assert.ok(pages[2].includes(long), "a long message is shown whole")
    await service.call("POST", "/apps/app_a/portal", { token: owner, body: { brand_name: "Alpha Tools", hero_title: "", hero_text: "" } })
  })
})
