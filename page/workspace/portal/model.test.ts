import { describe, expect, it } from "vitest"
import { serviceOrigin } from "../../foundation/api"
import {
  copiedAddress, pickerColour, portalAddress, portalBody, readPortal, settingsSignature, shownStatus, ticketCustomer, ticketTitle,
  type PortalSettings,
} from "./model"

const record = {
  enabled: true, brand_name: " Nebula ", hero_title: "Hi", hero_text: "Copy\n", support_email: "help@nebula.example",
  logo_url: "", accent_color: "", device_trust_enabled: false, passkeys_enabled: true, sso_enabled: false,
  custom_domain: "", slug: "nebula", ticket_count: 2, public_url: "", url: "/portal/nebula", store_url: "/store/nebula",
  tickets: [{ id: 3, messages: [{ id: "m", author_type: "customer", body: "Hello" }, 5] }, null],
}

describe("the portal body", () => {
  const settings = readPortal({ portal: record }).settings

  it("holds exactly the twelve settings, texts untrimmed, an untouched empty colour empty", () => {
    expect(portalBody(settings)).toEqual({
      enabled: true, brand_name: " Nebula ", hero_title: "Hi", hero_text: "Copy\n", support_email: "help@nebula.example",
      logo_url: "", accent_color: "", device_trust_enabled: false, passkeys_enabled: true, sso_enabled: false, custom_domain: "", slug: "nebula",
    })
  })

  it.each([
    { name: "edited brand keeps blanks", change: { brand_name: "  New  " }, want: { brand_name: "  New  ", slug: "nebula" } },
    { name: "a chosen colour", change: { accent_color: "#112233" }, want: { accent_color: "#112233" } },
    { name: "a cleared check box", change: { enabled: false }, want: { enabled: false, passkeys_enabled: true } },
  ])("$name", ({ change, want }) => {
    expect(portalBody({ ...settings, ...change } as PortalSettings)).toMatchObject(want)
  })

  it("reads missing or mistyped settings as empty and false", () => {
    expect(readPortal({ portal: { enabled: "yes", brand_name: 7 } }).settings).toMatchObject({ enabled: false, brand_name: "", slug: "" })
    expect(readPortal({}).ticket_count).toBe(0)
  })

  it("shows the default colour while the colour is empty", () => {
    expect(pickerColour("")).toBe("#2AAE9B")
    expect(pickerColour("#112233")).toBe("#112233")
  })
})

describe("following the record", () => {
  const base = readPortal({ portal: record }).settings
  it.each([
    { name: "same settings, other tickets", next: { ...record, tickets: [], ticket_count: 0 }, follows: false },
    { name: "same settings, other addresses", next: { ...record, public_url: "https://x.example/" }, follows: false },
    { name: "a changed brand", next: { ...record, brand_name: "Other" }, follows: true },
    { name: "a changed check box", next: { ...record, sso_enabled: true }, follows: true },
    { name: "a changed colour", next: { ...record, accent_color: "#000000" }, follows: true },
  ])("$name: the form follows = $follows", ({ next, follows }) => {
    expect(settingsSignature(readPortal({ portal: next }).settings) !== settingsSignature(base)).toBe(follows)
  })
})

describe("addresses", () => {
  it.each([
    { public_url: "https://portal.example.com/", url: "/portal/x", want: "https://portal.example.com/" },
    { public_url: "", url: "/portal/x", want: "/portal/x" },
    { public_url: "", url: "", want: "" },
  ])("the portal address of $public_url / $url", ({ want, ...portal }) => expect(portalAddress(portal)).toBe(want))

  it.each([
    { address: "/portal/x", want: `${serviceOrigin}/portal/x` },
    { address: "portal/x", want: `${serviceOrigin}/portal/x` },
    { address: "https://portal.example.com/", want: "https://portal.example.com/" },
    { address: "", want: serviceOrigin },
  ])("copies $address as $want", ({ address, want }) => expect(copiedAddress(address)).toBe(want))
})

describe("tickets", () => {
  const [ticket] = readPortal({ portal: record }).tickets

  it("reads tickets and messages defensively", () => {
    expect(readPortal({ portal: record }).tickets).toHaveLength(1)
    expect(ticket.messages).toHaveLength(1)
    expect(ticket.id).toBe("3")
  })

  it("names a ticket without subject or customer", () => {
    expect(ticketTitle(ticket)).toBe("Ticket #3")
    expect(ticketCustomer(ticket)).toBe("Customer")
    expect(ticketCustomer({ ...ticket, customer_email: "a@b.example" })).toBe("a@b.example")
    expect(ticketCustomer({ ...ticket, customer_name: "Pat", customer_email: "a@b.example" })).toBe("Pat")
    expect(shownStatus(ticket)).toBe("open")
    expect(shownStatus({ ...ticket, status: "closed" })).toBe("closed")
  })
})
