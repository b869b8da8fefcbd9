// Every whole-number field of every view, fed the texts a loose reading takes for something else:
// each view either marks the field with its bound's hint and sends nothing, or sends the one reading
// every view shares ("-0" is 0, " 7 " is 7).
import { cleanup, render, screen, waitFor } from "@testing-library/preact"
import userEvent from "@testing-library/user-event"
import { useState } from "preact/hooks"
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest"
import { StoreView } from "./commerce/store/StoreView"
import { boundHint, boundHolds, readWhole, whole, type WholeBound } from "./foundation/forms"
import type { TabProps, WorkspaceOps } from "./foundation/views"
import { startFakeService, type FakeService } from "./test/fakeService"
import { KeysTab } from "./workspace/apps/KeysTab"
import { generateBody, initialGenerateForm, type GenerateForm } from "./workspace/apps/keys"
import { FeaturesTab } from "./workspace/features/FeaturesTab"
import { ReleasesTab } from "./workspace/releases/ReleasesTab"

const hostile = ["50%", "5-", "1e1", "0x10", "5.0", "-0", " 7 "]

let service: FakeService
beforeAll(async () => {
  service = await startFakeService()
  service.route(() => ({ body: {} }))
})
afterAll(() => service.close())
afterEach(() => {
  cleanup()
  service.requests.length = 0
})

// What one view sent for a submit: the body, or nothing.
type Sent = () => Record<string, unknown> | undefined

const lastPost: Sent = () => {
  const post = service.requests.filter((request) => request.method === "POST").at(-1)
  return post ? JSON.parse(post.body) : undefined
}

function tabProps(workspace: WorkspaceOps): TabProps {
  return { token: "t", appId: "app_1", keys: [], workspace, setMessage: vi.fn(), reload: async () => {}, refreshWorkspace: async () => {} }
}

const owner = { id: "app_1", is_owner: true } as WorkspaceOps["app"]

// The keys form sends what the apps view builds from it.
function Keys({ sent }: { sent: (body: object) => void }) {
  const [form, setForm] = useState<GenerateForm>(initialGenerateForm)
  return (
    <KeysTab
      app={owner}
      keys={[]}
      form={form}
      onField={(field, value) => setForm((current) => ({ ...current, [field]: value }))}
      busy={false}
      onGenerate={() => sent(generateBody(form))}
      onKeyAction={() => {}}
    />
  )
}

interface View {
  name: string
  show: () => Sent
  submit: string
  fields: { label: string; member: string; bound: WholeBound }[]
}

const views: View[] = [
  {
    name: "Keys",
    show: () => {
      let body: Record<string, unknown> | undefined
      render(<Keys sent={(sent) => (body = sent as Record<string, unknown>)} />)
      return () => body
    },
    submit: "Generate keys",
    fields: [
      { label: "Quantity", member: "qty", bound: whole(1, 200) },
      { label: "Duration (days)", member: "duration_days", bound: whole(1, 3650) },
      { label: "Max activations", member: "max_activations", bound: whole(1, 50) },
    ],
  },
  {
    name: "Features",
    show: () => (render(<FeaturesTab {...tabProps({ app: owner, growth: {} })} />), lastPost),
    submit: "Create flag",
    fields: [
      { label: "Rollout percent", member: "rollout_percent", bound: whole(0, 100) },
      { label: "Trial days", member: "trial_days", bound: whole(0, 3650) },
    ],
  },
  {
    name: "Releases",
    show: () => (render(<ReleasesTab {...tabProps({ app: owner, releases: {} })} />), lastPost),
    submit: "Save",
    fields: [{ label: "Rollout percent", member: "rollout_percent", bound: whole(0, 100) }],
  },
  {
    name: "Store products",
    show: () => (render(<StoreView {...tabProps({ app: owner, storefront: {} })} />), lastPost),
    submit: "Create product",
    fields: [
      { label: "Duration days", member: "duration_days", bound: whole(0) },
      { label: "Max activations", member: "max_activations", bound: whole(1, 100) },
      { label: "Trial days", member: "trial_days", bound: whole(0) },
      { label: "Sort order", member: "sort_order", bound: whole(0) },
    ],
  },
  {
    name: "Store coupons",
    show: () => (render(<StoreView {...tabProps({ app: owner, storefront: {} })} />), lastPost),
    submit: "Create coupon",
    fields: [{ label: "Max redemptions", member: "max_redemptions", bound: whole(0) }],
  },
  {
    name: "Store partners",
    show: () => (render(<StoreView {...tabProps({ app: owner, storefront: {} })} />), lastPost),
    submit: "Create partner",
    fields: [
      { label: "Commission percent", member: "commission_percent", bound: whole(1, 95) },
      { label: "Parent affiliate ID", member: "parent_affiliate_id", bound: whole(0) },
    ],
  },
]

const cases = views.flatMap((view) => view.fields.map((field) => ({ view, field, title: `${view.name}: ${field.label}` })))

describe("whole-number fields of every view", () => {
  it.each(cases)("$title", async ({ view, field }) => {
    const user = userEvent.setup()
    for (const text of hostile) {
      const sent = view.show()
      const input = screen.getByLabelText(field.label) as HTMLInputElement
      expect(input.type, "a text field, so the typed text is what is read").toBe("text")
      expect(input.inputMode).toBe("numeric")
      await user.clear(input)
      await user.type(input, text)
      await user.click(screen.getByRole("button", { name: view.submit }))
      if (boundHolds(field.bound, text)) {
        await waitFor(() => expect(sent(), text).toBeDefined())
        expect(Object.is(sent()![field.member], readWhole(text)), `${text} sends ${readWhole(text)}`).toBe(true)
        expect(input.hasAttribute("aria-invalid")).toBe(false)
      } else {
        expect(input.getAttribute("aria-invalid"), text).toBe("true")
        expect(screen.getByText(boundHint(field.bound)).id).toBe(input.getAttribute("aria-describedby"))
        await new Promise((settle) => setTimeout(settle, 20))
        expect(sent(), `${text} sends nothing`).toBeUndefined()
      }
      cleanup()
      service.requests.length = 0
    }
  })
})
