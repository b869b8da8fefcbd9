import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact"
import { afterEach, describe, expect, it } from "vitest"
import { fakeHost as sharedFakeHost, type HostAnswer } from "../../test/fakeHost"
import type { Notice } from "../types"
import { UpdaterPanel } from "./UpdaterPanel"

type HostWindow = { __CORVANE_HOST__?: unknown }

afterEach(() => {
  cleanup()
  localStorage.clear()
  delete (window as HostWindow).__CORVANE_HOST__
})

const saved = { feed_url: "https://dl.example.com/latest.json", pubkey: "RWQ=", auto_check_on_launch: true, auto_install_on_launch: false }

// The host answers the updater commands; the test pushes progress events with `emit`.
function fakeHost(answers: Record<string, HostAnswer>) {
  return sharedFakeHost({}, answers).install()
}

function renderPanel() {
  const notices: (Notice | null)[] = []
  render(<UpdaterPanel setMessage={(notice) => notices.push(notice)} />)
  return { notices, last: () => notices[notices.length - 1] }
}

const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement

describe("UpdaterPanel inside the host", () => {
  it("says when a signing key other than the built-in one is in force", async () => {
    fakeHost({
      load_desktop_updater_settings: async () => ({
        settings: saved,
        current_version: "0.1.0",
        source: "saved",
        builtin_key: false,
        pubkey_id: "3F6046AC7DB08999",
        builtin_pubkey_id: "F173613AE95D6113",
      }),
    })
    renderPanel()
    const note = await screen.findByText(/signing key saved on this device/)
    expect(note.textContent).toContain("key ID 3F6046AC7DB08999")
    expect(note.textContent).toContain("(F173613AE95D6113)")
    expect(note.textContent).toContain("asks for confirmation first")
  })

  it("says nothing of keys while the built-in one is in force", async () => {
    fakeHost({ load_desktop_updater_settings: async () => ({ settings: saved, current_version: "0.1.0", source: "saved" }) })
    renderPanel()
    await screen.findByText("Version 0.1.0")
    expect(screen.queryByText(/signing key saved on this device/)).toBeNull()
  })

  it("checks, shows the result card, and installs with download progress", async () => {
    let finishInstall!: (value: unknown) => void
    const host = fakeHost({
      load_desktop_updater_settings: async () => ({ settings: saved, current_version: "0.1.0", source: "saved" }),
      check_desktop_update: async () => ({
        configured: true,
        current_version: "0.1.0",
        available: true,
        version: "0.2.0",
        notes: "Faster sync.",
        pub_date: "not a date",
        download_url: "https://dl.example.com/corvane-0.2.0.tar.gz",
        target: "linux-x86_64",
        source: "saved",
      }),
      install_desktop_update: () => new Promise((resolve) => (finishInstall = resolve)),
    })
    const { last } = renderPanel()

    await screen.findByText("Version 0.1.0")
    expect(screen.getAllByText("Saved on this device")).toHaveLength(2)
    expect(screen.getByText("Configured").className).toBe("pill ok")

    fireEvent.click(button("Check now"))
    await screen.findByText("Update 0.2.0 is available")
    expect(last()).toEqual({ tone: "ok", text: "Update 0.2.0 available." })
    expect(screen.getByText("Current version 0.1.0 · Saved on this device")).toBeTruthy()
    expect(screen.getByText("linux-x86_64")).toBeTruthy()
    expect(screen.getByText("not a date")).toBeTruthy()
    expect(screen.getByText("Faster sync.")).toBeTruthy()

    fireEvent.click(button("Install latest"))
    await screen.findByRole("button", { name: "Installing..." })
    for (const name of ["Save settings", "Reset to defaults", "Check now", "Installing..."]) expect(button(name).disabled).toBe(true)

    host.emit("desktop-update-progress", { event: "Started", data: { contentLength: null } })
    const bar = await screen.findByRole("progressbar")
    expect(bar.getAttribute("aria-valuenow")).toBeNull()
    host.emit("desktop-update-progress", { event: "Started", data: { contentLength: 400 } })
    host.emit("desktop-update-progress", { event: "Progress", data: { chunkLength: 100 } })
    await waitFor(() => expect(screen.getByRole("progressbar").getAttribute("aria-valuenow")).toBe("25"))

    finishInstall({ message: "Restarting to finish the update." })
    await screen.findByText("No newer update found")
    expect(last()).toEqual({ tone: "ok", text: "Restarting to finish the update." })
    expect(screen.queryByRole("progressbar")).toBeNull()
    // The panel stops listening once the install ends.
    expect(host.listeners.get("desktop-update-progress")?.size ?? 0).toBe(0)
  })

  it("asks before installing again a version that failed to start on this computer", async () => {
    const failed = { configured: true, current_version: "0.1.0", available: true, version: "99.0.0", source: "saved" }
    const host = fakeHost({
      load_desktop_updater_settings: async () => ({ settings: saved, current_version: "0.1.0", source: "saved" }),
      check_desktop_update: async () => ({ ...failed, failed_before: true, message: "Version 99.0.0 failed to start on this computer." }),
      install_desktop_update: async (args) =>
        args.retryFailed
          ? { success: true, message: "Update 99.0.0 installed. Corvane Desktop restarts now." }
          : { success: false, failed_before: true, version: "99.0.0", message: "Version 99.0.0 failed to start on this computer. It was not installed again." },
    })
    const { last } = renderPanel()
    await screen.findByText("Version 0.1.0")
    const installs = () => host.calls.filter((call) => call.command === "install_desktop_update")
    const question = /Version 99\.0\.0 failed to start on this computer; the version that worked was put back\. Try installing it again\?/

    // Pressed before any check: the host refuses, and the panel asks.
    fireEvent.click(button("Install latest"))
    expect((await screen.findByRole("alert")).textContent).toMatch(question)
    expect(last()).toEqual({ tone: "error", text: "Version 99.0.0 failed to start on this computer. It was not installed again." })
    expect(installs().map((call) => call.args)).toEqual([{}])
    fireEvent.click(button("Cancel"))
    expect(screen.queryByRole("alert")).toBeNull()

    // After a check that says so, the panel asks first and installs only on "Try again".
    fireEvent.click(button("Check now"))
    await screen.findByText("Update 99.0.0 is available")
    expect(screen.getAllByText("Version 99.0.0 failed to start on this computer.").length).toBeGreaterThan(0)
    fireEvent.click(button("Install latest"))
    expect((await screen.findByRole("alert")).textContent).toMatch(question)
    expect(installs()).toHaveLength(1)
    fireEvent.click(button("Try again"))
    await waitFor(() => expect(last()).toEqual({ tone: "ok", text: "Update 99.0.0 installed. Corvane Desktop restarts now." }))
    expect(installs().map((call) => call.args)).toEqual([{}, { retryFailed: true }])
    expect(screen.queryByRole("alert")).toBeNull()
  })

  it("shows fallback texts for host rejections and a refused install as an error", async () => {
    fakeHost({
      load_desktop_updater_settings: () => Promise.reject("settings file unreadable"),
      save_desktop_updater_settings: () => Promise.reject("disk full"),
      install_desktop_update: async () => ({ success: false, message: "Signature did not verify." }),
    })
    const { notices, last } = renderPanel()
    await waitFor(() => expect(last()).toEqual({ tone: "error", text: "Failed to load updater settings." }))
    expect(notices).toHaveLength(1)
    expect(screen.getByText("Version ...")).toBeTruthy()

    fireEvent.input(screen.getByLabelText("Update feed URL"), { target: { value: "https://x/latest.json" } })
    fireEvent.input(screen.getByLabelText("Updater public key"), { target: { value: "key" } })
    fireEvent.click(button("Save settings"))
    await waitFor(() => expect(last()).toEqual({ tone: "error", text: "Failed to save updater settings." }))
    expect((screen.getByLabelText("Update feed URL") as HTMLInputElement).value).toBe("https://x/latest.json")

    fireEvent.click(button("Install latest"))
    await waitFor(() => expect(last()).toEqual({ tone: "error", text: "Signature did not verify." }))
  })
})

describe("UpdaterPanel in the browser preview", () => {
  it("keeps Check now disabled while either field is blank and refuses to install", async () => {
    const { last } = renderPanel()
    await screen.findByText("Version browser-preview")
    expect(screen.getByText("Needs feed + public key").className).toBe("pill warn")
    expect(button("Check now").disabled).toBe(true)

    fireEvent.input(screen.getByLabelText("Update feed URL"), { target: { value: "https://x/latest.json" } })
    fireEvent.input(screen.getByLabelText("Updater public key"), { target: { value: "   " } })
    expect(button("Check now").disabled).toBe(true)
    expect(button("Install latest").disabled).toBe(true)

    fireEvent.input(screen.getByLabelText("Updater public key"), { target: { value: "RWQ=" } })
    expect(button("Check now").disabled).toBe(false)
    fireEvent.click(button("Install latest"))
    await waitFor(() =>
      expect(last()).toEqual({ tone: "error", text: "Desktop updater install only works inside the packaged desktop app." }),
    )
  })
})
