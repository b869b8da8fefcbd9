import { describe, expect, it } from "vitest"
import { emailChangeResetKey, emailChangeState } from "./emailChange"

const none = { pending: false, new_email: null, current_confirmed: false, new_confirmed: false }

describe("emailChangeState", () => {
  it.each([
    ["no account", null, none],
    ["an account without a change", { email: "a@x.io" }, none],
    [
      "the email_change object",
      { email_change: { pending: true, new_email: "b@x.io", current_confirmed: true, new_confirmed: false } },
      { pending: true, new_email: "b@x.io", current_confirmed: true, new_confirmed: false },
    ],
    [
      "the flat fields",
      { pending_email: "b@x.io", pending_email_old_verified: false, pending_email_new_verified: true },
      { pending: true, new_email: "b@x.io", current_confirmed: false, new_confirmed: true },
    ],
    [
      "a pending change without an address",
      { email_change: { pending: true, new_email: "" } },
      { pending: true, new_email: null, current_confirmed: false, new_confirmed: false },
    ],
    [
      "an object that names the address while the flat field is empty",
      { email_change: { pending: false, new_email: "c@x.io" }, pending_email: "" },
      { pending: false, new_email: "c@x.io", current_confirmed: false, new_confirmed: false },
    ],
    [
      "both forms at once, the object's address first",
      { email_change: { pending: false, new_email: "obj@x.io", new_confirmed: true }, pending_email: "flat@x.io", pending_email_old_verified: true },
      { pending: true, new_email: "obj@x.io", current_confirmed: true, new_confirmed: true },
    ],
    [
      "mistyped members as their defaults",
      { email_change: { pending: "yes", current_confirmed: 1 }, pending_email: 5, pending_email_new_verified: "true" },
      none,
    ],
  ])("reads %s", (_name, account, want) => {
    expect(emailChangeState(account)).toEqual(want)
  })
})

describe("emailChangeResetKey", () => {
  it("changes with the address or either form of the pending address, and only then", () => {
    const base = { email: "a@x.io", display_name: "A" }
    const key = emailChangeResetKey(base)
    expect(emailChangeResetKey({ ...base, display_name: "B", email_verified: true })).toBe(key)
    // The sign-in answer may lack the change fields that a later account reload carries empty.
    expect(emailChangeResetKey({ ...base, pending_email: "", email_change: { pending: false, new_email: "" } })).toBe(key)
    expect(emailChangeResetKey({ ...base, email: "z@x.io" })).not.toBe(key)
    expect(emailChangeResetKey({ ...base, pending_email: "b@x.io" })).not.toBe(key)
    expect(emailChangeResetKey({ ...base, email_change: { new_email: "b@x.io" } })).not.toBe(key)
    // A confirmation flips a flag but keeps the addresses: typed codes on the other side stay.
    const pending = { ...base, email_change: { pending: true, new_email: "b@x.io", current_confirmed: false } }
    expect(emailChangeResetKey({ ...pending, email_change: { ...pending.email_change, current_confirmed: true } })).toBe(
      emailChangeResetKey(pending),
    )
  })
})
