import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/preact"
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest"
import type { Account, Notice } from "../types"

const apiRequest = vi.fn()
vi.mock("../api", () => ({ apiRequest: (...args: unknown[]) => apiRequest(...args) }))

const { AccountView } = await import("./AccountView")

afterEach(cleanup)
beforeEach(() => apiRequest.mockReset())

function setup(account: Account, refreshAccount = vi.fn(async () => {})) {
  const notices: (Notice | null)[] = []
  const onAccountChanged = vi.fn()
  const utils = render(
    <AccountView
      token="tok"
      payload={{ account }}
      setMessage={(notice) => notices.push(notice)}
      onAccountChanged={onAccountChanged}
      refreshAccount={refreshAccount}
    />,
  )
  return { ...utils, notices, onAccountChanged, refreshAccount, lastNotice: () => notices[notices.length - 1] }
}

const base: Account = { id: 1, email: "old@x.io", display_name: "Ada", email_verified: true, created_at: "2026-01-01" }

function form(title: string): HTMLElement {
  return screen.getByRole("form", { name: title })
}

describe("AccountView", () => {
  it("shows a change reported only through the flat fields, without a new address", () => {
    setup({ ...base, pending_email: "new@x.io", pending_email_old_verified: true })
    expect(screen.getByText("new@x.io")).toBeTruthy()
    const current = form("Code from your current email")
    expect((within(current).getByLabelText("6-digit code") as HTMLInputElement).disabled).toBe(true)
    expect((within(current).getByRole("button", { name: "Confirm current email" }) as HTMLButtonElement).disabled).toBe(true)
    expect((within(current).getByRole("button", { name: "Resend current code" }) as HTMLButtonElement).disabled).toBe(true)
    expect(within(form("Code from your new email")).getByText("Use the code sent to new@x.io.")).toBeTruthy()
    expect(screen.getByText("Confirmed").className).toBe("pill ok")
    expect(screen.getByText("Waiting for code").className).toBe("pill warn")
  })

  it("names no address when the pending change has none", () => {
    setup({ ...base, email_change: { pending: true } })
    const newSide = screen.getByText("New email").closest(".value-block") as HTMLElement
    expect(within(newSide).getByText("—")).toBeTruthy()
    expect(within(form("Code from your new email")).getByText("Use the code sent to your new email.")).toBeTruthy()
  })

  it("lets only one resend run and labels only the one for both sides", async () => {
    let finish!: (value: unknown) => void
    apiRequest.mockReturnValueOnce(new Promise((resolve) => (finish = resolve)))
    const { onAccountChanged, lastNotice } = setup({ ...base, email_change: { pending: true, new_email: "new@x.io" } })

    fireEvent.click(screen.getByRole("button", { name: "Resend both codes" }))
    const sending = await screen.findByRole("button", { name: "Sending…" })
    expect((sending as HTMLButtonElement).disabled).toBe(true)
    for (const name of ["Resend current code", "Resend new code"]) {
      expect((screen.getByRole("button", { name }) as HTMLButtonElement).disabled).toBe(true)
    }
    expect(apiRequest).toHaveBeenCalledWith("/account/email-change/resend", { method: "POST", token: "tok", body: { target: "both" } })

    const updated = { ...base, email_change: { pending: true, new_email: "new@x.io" } }
    finish({ account: updated })
    await screen.findByRole("button", { name: "Resend both codes" })
    expect(onAccountChanged).toHaveBeenCalledWith(updated)
    expect(lastNotice()).toEqual({ tone: "ok", text: "Verification code sent." })
    expect((screen.getByRole("button", { name: "Resend new code" }) as HTMLButtonElement).disabled).toBe(false)
  })

  it("replaces the confirmation notice when the reload after it fails", async () => {
    const confirmed = { ...base, email_change: { pending: true, new_email: "new@x.io", new_confirmed: true } }
    apiRequest.mockResolvedValueOnce({ account: confirmed })
    const refresh = vi.fn(async () => {
      throw new Error("Service unavailable")
    })
    const { notices, onAccountChanged } = setup({ ...base, email_change: { pending: true, new_email: "new@x.io" } }, refresh)

    const newSide = form("Code from your new email")
    fireEvent.input(within(newSide).getByLabelText("6-digit code"), { target: { value: "123456" } })
    fireEvent.submit(newSide)

    await waitFor(() => expect(notices.at(-1)).toEqual({ tone: "error", text: "Service unavailable" }))
    expect(notices).toEqual([null, { tone: "ok", text: "New email confirmed." }, { tone: "error", text: "Service unavailable" }])
    expect(apiRequest).toHaveBeenCalledWith("/account/email-change/verify-new", { method: "POST", token: "tok", body: { code: "123456" } })
    expect(onAccountChanged).toHaveBeenCalledWith(confirmed)
    expect(refresh).toHaveBeenCalledOnce()
  })

  it("shows the fallback for failures that are not error objects and keeps the typed address", async () => {
    apiRequest.mockRejectedValueOnce("vault unavailable")
    const { lastNotice, onAccountChanged } = setup(base)
    const field = screen.getByLabelText("New email address") as HTMLInputElement
    fireEvent.input(field, { target: { value: " someone@new.io " } })
    fireEvent.click(screen.getByRole("button", { name: "Send verification codes" }))
    await waitFor(() => expect(lastNotice()).toEqual({ tone: "error", text: "Failed to start email change." }))
    expect(apiRequest).toHaveBeenCalledWith("/account/email-change/request", {
      method: "POST",
      token: "tok",
      body: { new_email: " someone@new.io " },
    })
    expect(field.value).toBe(" someone@new.io ")
    expect(onAccountChanged).not.toHaveBeenCalled()
  })

  it("resets the fields when the pending address changes, and only then", () => {
    const pending = { ...base, email_change: { pending: true, new_email: "new@x.io" } }
    const props = { token: "tok", setMessage: () => {}, onAccountChanged: () => {}, refreshAccount: async () => {} }
    const { rerender } = render(<AccountView {...props} payload={{ account: pending }} />)
    const code = () => within(form("Code from your new email")).getByLabelText("6-digit code") as HTMLInputElement
    fireEvent.input(code(), { target: { value: "123" } })

    // Another side confirmed: same addresses, the typed code stays.
    rerender(<AccountView {...props} payload={{ account: { ...pending, email_change: { ...pending.email_change, current_confirmed: true } } }} />)
    expect(code().value).toBe("123")

    rerender(<AccountView {...props} payload={{ account: { ...base, email_change: { pending: true, new_email: "other@x.io" } } }} />)
    expect(code().value).toBe("")
  })

  it("keeps the shown account when a response carries none", async () => {
    apiRequest.mockResolvedValueOnce({ message: "Cancelled on the service." })
    const { lastNotice, onAccountChanged } = setup({ ...base, pending_email: "new@x.io" })
    fireEvent.click(screen.getByRole("button", { name: "Cancel change" }))
    await waitFor(() => expect(lastNotice()).toEqual({ tone: "ok", text: "Cancelled on the service." }))
    expect(onAccountChanged).not.toHaveBeenCalled()
  })
})
