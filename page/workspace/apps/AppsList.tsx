import { AppPicker, type AppPickerProps } from "../../foundation/AppPicker"
import { Card } from "../../foundation/Card"
import { Field } from "../../foundation/Field"
import { appTypes } from "../../foundation/forms"

export function AppsList({ apps, selectedId, onSelect }: AppPickerProps) {
  return (
    <Card title="Your apps" aside={<span class="badge-chip">{`${apps.length} total`}</span>}>
      {apps.length === 0 ? <div class="empty-note">No apps yet</div> : null}
      <AppPicker apps={apps} selectedId={selectedId} onSelect={onSelect} />
    </Card>
  )
}

export interface CreateAppCardProps {
  name: string
  useCase: string
  busy: boolean
  onName: (name: string) => void
  onUseCase: (useCase: string) => void
  onCreate: () => void
}

export function CreateAppCard({ name, useCase, busy, onName, onUseCase, onCreate }: CreateAppCardProps) {
  return (
    <Card title="Create app">
      <form
        class="stack gap-md"
        onSubmit={(event) => {
          event.preventDefault()
          onCreate()
        }}
      >
        <Field label="Name">
          {(control) => (
            <input {...control} type="text" value={name} placeholder="My protected app" onInput={(event) => onName(event.currentTarget.value)} />
          )}
        </Field>
        <Field label="Use case">
          {(control) => (
            <select {...control} value={useCase} onChange={(event) => onUseCase(event.currentTarget.value)}>
              {appTypes.map((type) => (
                <option key={type.value} value={type.value}>
                  {type.label}
                </option>
              ))}
            </select>
          )}
        </Field>
        <button type="submit" class="primary-button" disabled={busy}>
          {busy ? "Creating..." : "Create app"}
        </button>
      </form>
    </Card>
  )
}
