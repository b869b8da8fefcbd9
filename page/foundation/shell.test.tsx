import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/preact"
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest"
import { fakeHost } from "../test/fakeHost"
import { held, startFakeService, type FakeService, type Recorded } from "../test/fakeService"
import { shellLayout } from "../composition"
import { SignIn } from "./auth/SignIn"
import { Shell } from "./Shell"
import { TitleBar } from "./TitleBar"
import type { SectionProps, ShellLayout } from "./views"

// A stand-in apps view stands in for any section view: it shows the refresh counter it was given
// and throws while rendering when a test asks it to.
const appsView = { throwOnRender: false }
function AppsProbe({ refreshToken }: SectionProps) {
  if (appsView.throwOnRender) throw new Error("apps view broke")
  return <p>apps refresh {refreshToken}</p>
}
const layout: ShellLayout = {
  ...shellLayout,
  sections: shellLayout.sections.map((section) => (section.key === "apps" ? { ...section, view: AppsProbe } : section)),
}

let stub: FakeService
beforeEach(async () => {
  localStorage.clear()
  delete (window as any).__CORVANE_HOST__
  appsView.throwOnRender = false
  stub = await startFakeService()
})
afterEach(async () => {
  cleanup()
  await stub.close()
})

const section = (label: string) => fireEvent.click(screen.getByText(label, { selector: ".nav-label" }).closest("button")!)

describe("title bar", () => {
  const maximizeButton = () => screen.getByRole("button", { name: /^(Maximize|Restore) window$/ })

  it("follows the host's answers and stays silent on failures", async () => {
    const host = fakeHost()
    host.install()
    const answers: Record<string, unknown> = { toggle_maximize_window_state_probe: true, toggle_maximize_window: false }
    const invoke = vi.fn(async (command: string) => {
      if (command in answers) return answers[command]
      throw "window is gone"
    })
    ;(window as any).__CORVANE_HOST__.invoke = invoke
    render(<TitleBar />)
    await waitFor(() => expect(maximizeButton().getAttribute("aria-label")).toBe("Restore window"))
    expect(maximizeButton().textContent).toBe("❐")

    fireEvent.click(maximizeButton())
    await waitFor(() => expect(maximizeButton().getAttribute("aria-label")).toBe("Maximize window"))
    expect(maximizeButton().textContent).toBe("□")

    answers.toggle_maximize_window = undefined
    delete answers.toggle_maximize_window // now it rejects: nothing changes
    fireEvent.click(maximizeButton())
    fireEvent.click(screen.getByRole("button", { name: "Minimize" }))
    fireEvent.click(screen.getByRole("button", { name: "Close window" }))
    await waitFor(() => expect(invoke).toHaveBeenCalledWith("close_window", {}))
    expect(maximizeButton().getAttribute("aria-label")).toBe("Maximize window")
  })

  it("marks only the strip, the brand group and the text group as drag regions", () => {
    const { container } = render(<TitleBar />)
    const marked = [...container.querySelectorAll("[data-drag-region]")].map((el) => el.className)
    expect(marked).toEqual(["titlebar", "titlebar-brand", "titlebar-copy"])
    // Outside the host the buttons are inert and nothing throws.
    for (const button of screen.getAllByRole("button")) fireEvent.click(button)
    expect(maximizeButton().textContent).toBe("□")
  })
})

describe("sign-in view", () => {
  it("keeps each mode's fields and disables every form button while a request runs", async () => {
    stub.route(() => ({ body: { message: "Signed in.", token: "t", account: { id: 1 } }, delayMs: 150 }))
    const onSignedIn = vi.fn()
    const setMessage = vi.fn()
    render(<SignIn onSignedIn={onSignedIn} setMessage={setMessage} />)
    fireEvent.input(screen.getByLabelText("Email or username"), { target: { value: "ana" } })
    fireEvent.input(screen.getByLabelText("Password"), { target: { value: "secret-pw" } })
    fireEvent.click(screen.getByRole("button", { name: "Register" }))
    fireEvent.click(screen.getByRole("button", { name: "Login" }))
    expect((screen.getByLabelText("Email or username") as HTMLInputElement).value).toBe("ana")

    fireEvent.click(screen.getByRole("button", { name: "Sign in" }))
    await screen.findByRole("button", { name: "Signing in…" })
    fireEvent.click(screen.getByRole("button", { name: "Register" })) // mode buttons stay usable
    expect(screen.getByRole("button", { name: "Create account" }).hasAttribute("disabled")).toBe(true)
    await waitFor(() => expect(onSignedIn).toHaveBeenCalled())
    expect(setMessage).toHaveBeenLastCalledWith({ tone: "ok", text: "Signed in." })
    expect(JSON.parse(stub.requests[0].body)).toEqual({ identifier: "ana", password: "secret-pw", device_name: "Corvane Desktop" })
  })

  it("shows its own fallback when the vault fails with a host text", async () => {
    const host = fakeHost({ device_id: "dev_1" })
    host.install()
    host.fail.save_session_vault = "disk full"
    // A token the vault does not hold yet, so there is something to write.
    stub.route(() => ({ body: { token: "t-fresh", account: { id: 1 } } }))
    const setMessage = vi.fn()
    const onSignedIn = vi.fn()
    render(<SignIn onSignedIn={onSignedIn} setMessage={setMessage} />)
    fireEvent.click(screen.getByRole("button", { name: "Sign in" }))
    await waitFor(() => expect(setMessage).toHaveBeenLastCalledWith({ tone: "error", text: "Sign in failed." }))
    expect(onSignedIn).not.toHaveBeenCalled()
  })
})

describe("shell", () => {
  function renderShell() {
    stub.route((r: Recorded) => {
      if (r.path.endsWith("/overview")) return { body: { apps: [] } }
      if (r.path.endsWith("/account")) return { body: { account: { id: 1, email: "a@x.test", display_name: "" } } }
      return { body: {} }
    })
    const setMessage = vi.fn()
    render(
      <Shell
        token="tok"
        account={{ id: 1, email: "a@x.test", email_verified: false }}
        setMessage={setMessage}
        onAccountChanged={() => {}}
        onSignOut={() => {}}
        layout={layout}
      />,
    )
    return setMessage
  }
  const gets = (path: string) => stub.requests.filter((r) => r.path.endsWith(path)).length

  it("raises the refresh counter outside Overview and Account, reloads the overview inside it", async () => {
    renderShell()
    await waitFor(() => expect(gets("/overview")).toBe(1))
    expect(screen.getByText("Needs verification")).toBeTruthy()
    fireEvent.click(screen.getByRole("button", { name: "Refresh current view" }))
    await waitFor(() => expect(gets("/overview")).toBe(2))

    section("Apps")
    expect(screen.getByText("apps refresh 0")).toBeTruthy()
    fireEvent.click(screen.getByRole("button", { name: "Refresh current view" }))
    expect(screen.getByText("apps refresh 1")).toBeTruthy()
    expect(gets("/overview")).toBe(2)
  })

  it("never lets an overtaken overview answer replace a newer one", async () => {
    const answers = [held(), held()]
    stub.route((r: Recorded) => {
      if (r.path.endsWith("/overview")) return answers[gets("/overview") - 1].answer()
      return { body: {} }
    })
    render(<Shell token="tok" account={{ id: 1, email: "a@x.test" }} setMessage={() => {}} onAccountChanged={() => {}} onSignOut={() => {}} layout={layout} />)
    await waitFor(() => expect(gets("/overview")).toBe(1))
    fireEvent.click(screen.getByRole("button", { name: "Refresh current view" }))
    await waitFor(() => expect(gets("/overview")).toBe(2))
    answers[1].release({ body: { apps: [{ id: "a" }, { id: "b" }] } })
    await waitFor(() => expect(screen.getByText("2 apps")).toBeTruthy())
    answers[0].release({ body: { apps: [] } })
    await new Promise((done) => setTimeout(done, 100))
    expect(screen.getByText("2 apps")).toBeTruthy()
  })

  it("lets a section that reads every app start on the overview's apps while its apps list is on its way", async () => {
    const list = held()
    stub.route((r: Recorded) => {
      if (r.path.endsWith("/overview")) return { body: { apps: [{ id: "a1", name: "A1" }] } }
      if (r.path.endsWith("/apps")) return list.answer()
      return { body: {} }
    })
    render(<Shell token="tok" account={{ id: 1, email: "a@x.test" }} setMessage={() => {}} onAccountChanged={() => {}} onSignOut={() => {}} layout={layout} />)
    await screen.findByText("1 apps")
    section("Orders")
    await waitFor(() => expect(gets("/apps/a1/workspace-ops")).toBe(1))
    expect(gets("/apps")).toBe(1)
    list.release({ body: { apps: [{ id: "a1", name: "A1" }] } })
    await screen.findByText("No orders yet")
    expect(gets("/apps/a1/workspace-ops")).toBe(1)
  })

  it("gives each visit of a section one box, which keeps what the view draws later (one entrance)", () => {
    const Loading = ({ refreshToken }: SectionProps) => (refreshToken === 0 ? <p>Loading...</p> : <table aria-label="Rows" />)
    stub.route(() => ({ body: {} }))
    render(
      <Shell
        token="tok"
        account={{ id: 1, email: "a@x.test" }}
        setMessage={() => {}}
        onAccountChanged={() => {}}
        onSignOut={() => {}}
        layout={{ ...layout, sections: layout.sections.map((item) => (item.key === "apps" ? { ...item, view: Loading } : item)) }}
      />,
    )
    section("Apps")
    const content = document.querySelector(".content")!
    const box = content.querySelector(":scope > .section-view")!
    expect(box.textContent).toBe("Loading...")
    fireEvent.click(screen.getByRole("button", { name: "Refresh current view" }))
    expect(screen.getByRole("table", { name: "Rows" }).parentElement).toBe(box)
    expect(content.querySelector(":scope > .section-view")).toBe(box)
    expect([...content.children].map((child) => child.className)).toEqual(["content-header", "section-view"])
    section("Orders")
    expect(content.querySelector(":scope > .section-view")).not.toBe(box) // a new visit, a new entrance
  })

  it("keeps the shell working when a section view throws", async () => {
    appsView.throwOnRender = true
    vi.spyOn(console, "error").mockImplementation(() => {})
    renderShell()
    section("Apps")
    expect(screen.getByRole("alert").textContent).toContain("This section could not be shown.")
    appsView.throwOnRender = false
    section("Orders")
    expect(screen.queryByRole("alert")).toBeNull()
    section("Apps")
    expect(screen.getByText("apps refresh 0")).toBeTruthy()
    vi.restoreAllMocks()
  })
})

describe("account section", () => {
  it("lets an e-mail confirmation report the failure of the account reload after it", async () => {
    const pending = { id: 1, email: "a@x.test", email_verified: true, email_change: { pending: true, new_email: "b@x.test" } }
    // The reload's answer cannot be stored: the host refuses with a text, which is not an error object.
    const host = fakeHost({ device_id: "dev_1" }).install()
    host.fail.save_session_vault = "disk full"
    stub.routes({
      "/overview": () => ({ body: {} }),
      "/account": () => ({ body: { account: { ...pending, email_change: { ...pending.email_change, new_confirmed: true } } } }),
      "POST /account/email-change/verify-new": () => ({ body: { message: "New address confirmed." } }),
    })
    const setMessage = vi.fn()
    render(<Shell token="tok" account={pending} setMessage={setMessage} onAccountChanged={() => {}} onSignOut={() => {}} layout={layout} />)
    section("Account")
    const form = screen.getByRole("form", { name: "Code from your new email" })
    fireEvent.input(within(form).getByLabelText("6-digit code"), { target: { value: "123456" } })
    fireEvent.submit(form)
    await waitFor(() => expect(setMessage).toHaveBeenCalledWith({ tone: "ok", text: "New address confirmed." }))
    await waitFor(() => expect(setMessage).toHaveBeenLastCalledWith({ tone: "error", text: "Failed to verify new email." }))
  })
})
