import { cleanup, render, screen, waitFor, within } from "@testing-library/preact"
import userEvent from "@testing-library/user-event"
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest"
import { serviceOrigin } from "../../foundation/api"
import type { WorkspaceOps } from "../../foundation/views"
import { held, startFakeService, type FakeService, type Recorded } from "../../test/fakeService"
import { typedBeforeEffects } from "../../test/firstFrame"
import { expectFilterCases, filterTable } from "../../test/tableFilter"
import { ReleasesTab } from "./ReleasesTab"

let service: FakeService
beforeEach(async () => {
  localStorage.clear()
  service = await startFakeService()
})
afterEach(async () => {
  cleanup()
  vi.restoreAllMocks()
  await service.close()
})

const manager = { is_owner: false, permissions: { manage_releases: true } }
const viewer = { is_owner: false, permissions: { view_releases: true } }

const stable = {
  channel: "stable", current_version: "2.4.1", download_url: "downloads/2.4.1.zip", min_required_version: "2.0.0", rollout_percent: 0,
  entitlement_filter: "", cohort_filter: "", release_notes: "Fixes", manifest: { sha256: "ab" },
}
const beta = { channel: "beta", current_version: "", download_url: "", min_required_version: "" }
const history = [
  { id: "r2", created_at: "2026-12-01T12:00:00Z", channel: "beta", version: "2.5.0", min_required_version: "2.4.0", rollout_percent: 30, entitlement_filter: "beta_launcher", cohort_filter: "insiders" },
  { id: "r1", created_at: "", channel: "stable", version: "", min_required_version: "" },
]

function workspace(app: object = manager, releases: object = { channels: [stable, beta], history }): WorkspaceOps {
  return { app: app as WorkspaceOps["app"], releases }
}

function show(props: Partial<Parameters<typeof ReleasesTab>[0]> = {}) {
  const setMessage = vi.fn()
  const reload = vi.fn(async () => {})
  const all = { token: "t", appId: "app_1", keys: [], workspace: workspace(), setMessage, reload, refreshWorkspace: async () => {}, ...props }
  const view = render(<ReleasesTab {...all} />)
  return { ...view, setMessage, reload, rerenderWith: (next: Partial<typeof all>) => view.rerender(<ReleasesTab {...all} {...next} />) }
}

const bodyOf = (request: Recorded) => JSON.parse(request.body)
const posts = () => service.requests.filter((request) => request.method === "POST")
const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement
const channelButton = (name: string) => screen.getByRole("button", { name: new RegExp(`^${name}`) })

describe("channels and the editor", () => {
  it("shows the header chips and one button per channel with its rollout and minimum", () => {
    show()
    expect(screen.getByText("2 channels")).toBeTruthy()
    expect(screen.getByText("2 release records")).toBeTruthy()
    expect(channelButton("Stable").textContent).toBe("Stable2.4.10%min 2.0.0")
    expect(channelButton("Beta").textContent).toBe("BetaNo release published100%")
    expect(channelButton("Stable").getAttribute("aria-pressed")).toBe("true")
    expect(screen.getByRole("heading", { name: "Stable channel editor" })).toBeTruthy()
    expect(field("Channel").disabled).toBe(true)
    expect(field("Rollout percent").value).toBe("0")
  })

  it("keeps an out-of-range rollout from being sent, sends an empty one as 100, then reloads", async () => {
    service.routes({ "POST /apps/app_1/releases": () => ({ body: {} }) })
    const { setMessage, reload } = show()
    const user = userEvent.setup()
    const rollout = field("Rollout percent")
    await user.clear(rollout)
    await user.type(rollout, "101")
    expect(rollout.getAttribute("aria-invalid")).toBe("true")
    expect(screen.getByText("Whole number, 0 to 100.").id).toBe(rollout.getAttribute("aria-describedby"))
    await user.click(screen.getByRole("button", { name: "Save" }))
    expect(posts()).toHaveLength(0)

    await user.clear(rollout)
    await user.type(field("Current version"), "-hotfix")
    await user.click(screen.getByRole("button", { name: "Save" }))
    await waitFor(() => expect(reload).toHaveBeenCalled())
    expect(bodyOf(posts()[0])).toEqual({
      channel: "stable", current_version: "2.4.1-hotfix", download_url: "downloads/2.4.1.zip", min_required_version: "2.0.0", rollout_percent: 100,
      entitlement_filter: "", cohort_filter: "", release_notes: "Fixes", manifest: { sha256: "ab" },
    })
    expect(setMessage).toHaveBeenCalledWith({ tone: "ok", text: "Release channel saved." })
  })

  it("refuses a manifest that is not an object before sending", async () => {
    const { setMessage } = show()
    const user = userEvent.setup()
    const manifest = screen.getByLabelText("Manifest JSON")
    await user.clear(manifest)
    await user.type(manifest, "[[1,2]")
    await user.click(screen.getByRole("button", { name: "Save" }))
    await waitFor(() => expect(setMessage).toHaveBeenLastCalledWith({ tone: "error", text: "Release manifest must be a JSON object." }))
    expect(posts()).toHaveLength(0)
    expect(screen.getByRole("button", { name: "Save" })).toHaveProperty("disabled", false)
  })

  it("opens the stored download address on the service, not the edited text, and hides it for a channel without one", async () => {
    const open = vi.spyOn(window, "open").mockReturnValue(null)
    show()
    const user = userEvent.setup()
    await user.clear(field("Download URL"))
    await user.type(field("Download URL"), "https://elsewhere.example/x.zip")
    await user.click(screen.getByRole("button", { name: "Open download" }))
    expect(open).toHaveBeenCalledWith(`${serviceOrigin}/downloads/2.4.1.zip`, "_blank", "noopener,noreferrer")
    await user.click(channelButton("Beta"))
    expect(screen.queryByRole("button", { name: "Open download" })).toBeNull()
    expect(field("Download URL").value).toBe("")
    expect(field("Rollout percent").value).toBe("100")
  })

  it("follows each new record: the selected channel when still there, else the first; unsaved edits dropped", async () => {
    const { rerenderWith } = show()
    const user = userEvent.setup()
    await user.click(channelButton("Beta"))
    await user.type(field("Current version"), "9.9.9")
    rerenderWith({ workspace: workspace(manager, { channels: [stable, { ...beta, current_version: "2.5.0" }], history }) })
    expect(screen.getByRole("heading", { name: "Beta channel editor" })).toBeTruthy()
    expect(field("Current version").value).toBe("2.5.0")
    rerenderWith({ workspace: workspace(manager, { channels: [{ ...stable, channel: "alpha" }], history }) })
    expect(screen.getByRole("heading", { name: "Alpha channel editor" })).toBeTruthy()
    expect(field("Channel").value).toBe("alpha")
  })

  it("keeps what is typed in the first frame on screen, before the view's effects have run", async () => {
    const props = { token: "t", appId: "app_1", keys: [], workspace: workspace(), setMessage: vi.fn(), reload: vi.fn(async () => {}), refreshWorkspace: async () => {} }
    expect(await typedBeforeEffects(<ReleasesTab {...props} />, "Manifest JSON", "[1, 2]")).toBe("[1, 2]")
  })

  it("edits stable with empty fields when there are no channels", () => {
    show({ workspace: workspace(manager, { channels: [], history: [] }) })
    expect(screen.getByRole("heading", { name: "General channel editor" })).toBeTruthy()
    expect(field("Channel").value).toBe("stable")
    expect(field("Rollout percent").value).toBe("100")
    expect(screen.queryByRole("button", { name: "Open download" })).toBeNull()
    expect(screen.getByText("No release history yet.")).toBeTruthy()
  })
})

describe("history and rollback", () => {
  it("shows each record's columns", () => {
    show()
    const [, first, second] = screen.getAllByRole("row")
    expect([...first.querySelectorAll("td")].map((cell) => cell.textContent)).toEqual([
      "2026-12-01T12:00:00Z", "Beta", "2.5.0min 2.4.0", "30%", "Entitlements: beta_launcherCohort: insiders", "Rollback",
    ])
    expect([...second.querySelectorAll("td")].map((cell) => cell.textContent)).toEqual([
      "-", "Stable", "-no forced upgrade", "100%", "Entitlements: -Cohort: -", "Rollback",
    ])
  })

  it("rolls back without asking, with the busy label on that record only, then reloads", async () => {
    const answer = held()
    service.routes({ "POST /apps/app_1/releases/r2/rollback": answer.answer })
    const { setMessage, reload } = show()
    const user = userEvent.setup()
    const [, first, second] = screen.getAllByRole("row")
    await user.click(within(first).getByRole("button", { name: "Rollback" }))
    await waitFor(() => expect(within(first).getByRole("button", { name: "Rolling back..." })).toHaveProperty("disabled", true))
    expect(within(second).getByRole("button", { name: "Rollback" })).toHaveProperty("disabled", false)
    answer.release({ body: { message: "Beta rolled back to 2.5.0." } })
    await waitFor(() => expect(reload).toHaveBeenCalled())
    expect(posts()[0].body).toBe("")
    expect(setMessage).toHaveBeenCalledWith({ tone: "ok", text: "Beta rolled back to 2.5.0." })
  })

  it("moves the busy marker to a rollback but never sends a save that is still on its way again", async () => {
    const saved = held()
    service.routes({ "POST /apps/app_1/releases": saved.answer, "POST /apps/app_1/releases/r2/rollback": () => ({ body: {} }) })
    const { reload } = show()
    const user = userEvent.setup()
    await user.click(screen.getByRole("button", { name: "Save" }))
    await waitFor(() => expect(screen.getByRole("button", { name: "Saving..." })).toHaveProperty("disabled", true))
    await user.click(within(screen.getAllByRole("row")[1]).getByRole("button", { name: "Rollback" }))
    await waitFor(() => expect(screen.getByRole("button", { name: "Save" })).toBeTruthy())
    await user.click(screen.getByRole("button", { name: "Save" }))
    saved.release({ body: {} })
    await waitFor(() => expect(reload).toHaveBeenCalledTimes(2))
    expect(service.calls()).toEqual(["POST /apps/app_1/releases", "POST /apps/app_1/releases/r2/rollback"])
  })

  it("reports a failed reload after a rollback", async () => {
    service.routes({ "POST /apps/app_1/releases/r1/rollback": () => ({ body: {} }) })
    const reload = vi.fn(async () => {
      throw new Error("Network down")
    })
    const { setMessage } = show({ reload })
    const user = userEvent.setup()
    await user.click(within(screen.getAllByRole("row")[2]).getByRole("button", { name: "Rollback" }))
    await waitFor(() => expect(setMessage).toHaveBeenLastCalledWith({ tone: "error", text: "Network down" }))
  })
})

describe("a viewer", () => {
  it("sees the read-only note and disabled fields and buttons", () => {
    show({ workspace: workspace(viewer) })
    expect(screen.getByText("This view is read-only for your role.")).toBeTruthy()
    for (const label of ["Channel", "Current version", "Download URL", "Minimum required version", "Rollout percent", "Entitlement filter", "Cohort filter", "Release notes", "Manifest JSON"]) {
      expect(screen.getByLabelText(label)).toHaveProperty("disabled", true)
    }
    expect(screen.getByRole("button", { name: "Save" })).toHaveProperty("disabled", true)
    for (const button of screen.getAllByRole("button", { name: "Rollback" })) expect(button).toHaveProperty("disabled", true)
    // Channels can still be looked at.
    expect(channelButton("Beta")).toHaveProperty("disabled", false)
  })
})

describe("history filter", () => {
  const alpha = { id: "r3", created_at: "2026-11-20T09:00:00Z", channel: "alpha", version: "2.6.0-rc1", min_required_version: "", cohort_filter: "qa-team" }
  const records = { label: "Filter release history", table: "Release history and rollback" }

  it("narrows the release history by version, channel, gates and date, with the count of matches", async () => {
    show({ workspace: workspace(manager, { channels: [stable, beta], history: [...history, alpha] }) })
    await expectFilterCases([
      { ...records, query: "2.5", rows: ["2.5.0"], count: "1 of 3 releases matches" },
      { ...records, query: "Stable", rows: ["Stable"], count: "1 of 3 releases matches" },
      { ...records, query: "qa-team", rows: ["2.6.0-rc1"], count: "1 of 3 releases matches" },
      { ...records, query: "beta", rows: ["2.5.0"], count: "1 of 3 releases matches" },
      { ...records, query: "2026-1", rows: ["2.5.0", "2.6.0-rc1"], count: "2 of 3 releases match" },
    ])
  })

  it("keeps a rollback in flight on its record while the filter hides it", async () => {
    const answer = held()
    service.routes({ "POST /apps/app_1/releases/r2/rollback": answer.answer })
    const { setMessage, reload } = show()
    const user = userEvent.setup()
    await user.click(within(screen.getAllByRole("row")[1]).getByRole("button", { name: "Rollback" }))
    await filterTable("Filter release history", "stable")
    expect(within(screen.getAllByRole("row")[1]).getByRole("button", { name: "Rollback" })).toHaveProperty("disabled", false)
    await filterTable("Filter release history", "")
    expect(within(screen.getAllByRole("row")[1]).getByRole("button", { name: "Rolling back..." })).toHaveProperty("disabled", true)
    answer.release({ body: {} })
    await waitFor(() => expect(setMessage).toHaveBeenLastCalledWith({ tone: "ok", text: "Release rolled back." }))
    expect(reload).toHaveBeenCalled()
  })
})
