import { cleanup, render, screen, waitFor } from "@testing-library/preact"
import userEvent from "@testing-library/user-event"
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest"
import type { TabProps, TabViews } from "../../foundation/views"
import { startFakeService, type FakeService, type Reply } from "../../test/fakeService"
import { WorkspacePanel } from "./WorkspacePanel"

// A queue of answers for GET /apps/{id}/workspace-ops.
let service: FakeService
let answers: { status: number; body: unknown }[]
let paths: string[]
let workspaceTabViews: Partial<TabViews>

beforeEach(async () => {
  localStorage.clear()
  answers = []
  paths = []
  workspaceTabViews = {}
  service = await startFakeService()
  service.route((request): Reply => {
    paths.push(request.path)
    return answers.shift() ?? { status: 500, body: {} }
  })
})
afterEach(async () => {
  cleanup()
  await service.close()
})

function panel(tab: "features" | "activity", setMessage = vi.fn()) {
  return render(
    <WorkspacePanel
      token="t"
      appId="a/1"
      tab={tab}
      keys={[]}
      refreshToken={0}
      setMessage={setMessage}
      refreshWorkspace={async () => {}}
      tabViews={workspaceTabViews}
    />,
  )
}

describe("workspace-operations panel", () => {
  it("hands the record and a reload to the tab's view; a failed reload goes to that view", async () => {
    const seen: TabProps[] = []
    workspaceTabViews.features = (props: TabProps) => {
      seen.push(props)
      return <button onClick={() => props.reload().catch((failure: Error) => props.setMessage({ tone: "error", text: `view: ${failure.message}` }))}>Reload</button>
    }
    answers.push({ status: 200, body: { growth: { flags: [] } } })
    const setMessage = vi.fn()
    panel("features", setMessage)
    expect(screen.getByText("Loading workspace controls...")).toBeTruthy()

    await userEvent.click(await screen.findByRole("button", { name: "Reload" }))
    expect(seen.at(-1)?.workspace).toEqual({ growth: { flags: [] } })
    await waitFor(() =>
      expect(paths).toEqual(["/api/dashboard/v1/apps/a%2F1/workspace-ops", "/api/dashboard/v1/apps/a%2F1/workspace-ops"]),
    )
    await waitFor(() => expect(setMessage).toHaveBeenCalledWith({ tone: "error", text: "view: Request failed with status 500." }))
    expect(setMessage).toHaveBeenCalledTimes(1) // the panel itself stays quiet about a reload's failure
    expect(screen.getByRole("button", { name: "Reload" })).toBeTruthy() // and the old record stays shown
  })

  it("reports a failed first load and shows that no controls are available", async () => {
    answers.push({ status: 503, body: { message: "Workspace is resting." } })
    const setMessage = vi.fn()
    panel("activity", setMessage)
    await screen.findByText("No workspace controls available yet.")
    expect(setMessage).toHaveBeenCalledWith({ tone: "error", text: "Workspace is resting." })
    expect(screen.queryByText("Activity monitoring coming soon.")).toBeNull()
  })
})
