import { useCallback, useMemo } from "preact/hooks"
import { Card } from "../../foundation/Card"
import { Field, formKit } from "../../foundation/Field"
import { invalidFields } from "../../foundation/forms"
import { emDashIfEmpty } from "../../foundation/format"
import { canAdminApp, canEditApp } from "../../foundation/permissions"
import { FilteredTable, type RowFilter } from "../../foundation/table/filter"
import type { TableColumn } from "../../foundation/table/WindowedTable"
import {
  generateBounds,
  keyActions,
  keyStatus,
  type GenerateForm,
  type KeyAction,
} from "./keys"
import type { AppRecord, KeyRecord } from "./model"

export interface KeysTabProps {
  app: AppRecord | undefined
  keys: KeyRecord[]
  form: GenerateForm
  onField: (field: keyof GenerateForm, value: string) => void
  busy: boolean
  onGenerate: () => void
  onKeyAction: (key: KeyRecord, action: KeyAction) => void
}

export function KeysTab({ app, keys, form, onField, busy, onGenerate, onKeyAction }: KeysTabProps) {
  const canEdit = canEditApp(app)
  const canAdmin = canAdminApp(app)
  const useCase = app?.use_case
  // The same element object tells Preact to skip the table: an app may hold thousands of keys, and
  // typing in the generation form must not redraw them.
  const table = useMemo(
    () => <KeysTable keys={keys} canAdmin={canAdmin} useCase={useCase} onKeyAction={onKeyAction} />,
    [keys, canAdmin, useCase, onKeyAction],
  )
  return (
    <div class="stack gap-md">
      <GenerateKeysCard form={form} onField={onField} busy={busy} canEdit={canEdit} canAdmin={canAdmin} onGenerate={onGenerate} />
      <Card title="Recent keys" note="This layout gives long keys and actions more room so the table no longer feels compressed.">
        {table}
      </Card>
    </div>
  )
}

interface GenerateKeysCardProps {
  form: GenerateForm
  onField: KeysTabProps["onField"]
  busy: boolean
  canEdit: boolean
  canAdmin: boolean
  onGenerate: () => void
}

function GenerateKeysCard({ form, onField, busy, canEdit, canAdmin, onGenerate }: GenerateKeysCardProps) {
  const kit = formKit({ form, onField, disabled: !canEdit, bounds: generateBounds })
  return (
    <Card title="Generate keys">
      <form
        class="stack gap-md"
        noValidate
        onSubmit={(event) => {
          event.preventDefault()
          if (invalidFields(generateBounds, form).length === 0) onGenerate()
        }}
      >
        <div class="content-grid four-up generate-grid">
          {kit.whole("quantity", "Quantity")}
          <Field label="Prefix">
            {(control) => (
              <input {...control} type="text" class="mono" value={form.prefix} disabled={!canEdit} onInput={(event) => onField("prefix", event.currentTarget.value.toUpperCase())} />
            )}
          </Field>
          {kit.whole("duration", "Duration (days)")}
          {kit.whole("maxActivations", "Max activations")}
          {kit.text("note", "Note", { class: "full-row", placeholder: "Launch wave, beta group, reseller batch…" })}
        </div>
        <div class="button-row">
          <button type="submit" class="primary-button" disabled={busy || !canEdit}>
            {busy ? "Generating…" : "Generate keys"}
          </button>
          {canAdmin ? null : <p class="inline-note">Only admins and owners can pause, revoke, or reset key activations after creation.</p>}
        </div>
      </form>
    </Card>
  )
}

interface KeysTableProps {
  keys: KeyRecord[]
  canAdmin: boolean
  useCase: string | undefined
  onKeyAction: (key: KeyRecord, action: KeyAction) => void
}

const KEY_COLUMNS: TableColumn[] = [{ title: "Key" }, { title: "Status" }, { title: "Activations" }, { title: "Created" }, { title: "Actions" }]
const keyId = (key: KeyRecord) => String(key.id)
const keySearch: RowFilter<KeyRecord> = {
  label: "Search keys",
  placeholder: "Key, note, HWID or IP",
  noun: ["key", "keys"],
  noMatch: "No keys match the search.",
  texts: (key) => [key.key, key.note, key.first_hwid, key.first_ip],
  findKey: "keys",
}

// The search narrows the rows by key text, note, hardware id and IP as the user types. It stays
// through a reload after a key action, and so does the scroll position.
export function KeysTable({ keys, canAdmin, useCase, onKeyAction }: KeysTableProps) {
  const renderRow = useCallback(
    (key: KeyRecord) => {
      const status = keyStatus(key)
      return (
        <>
          <td>
            <code class="mono key-text">{key.key}</code>
            {key.note ? <div class="muted small">{key.note}</div> : null}
          </td>
          <td>
            <span class={`pill ${status.tone}`}>{status.label}</span>
          </td>
          <td class="small">
            <div>{`HWID: ${emDashIfEmpty(key.first_hwid)}`}</div>
            <div>{`IP: ${emDashIfEmpty(key.first_ip)}`}</div>
          </td>
          <td>{emDashIfEmpty(key.created_at)}</td>
          <td>
            {canAdmin ? (
              <div class="key-actions-grid">
                {keyActions(key, useCase).map((button) => (
                  <button
                    type="button"
                    class={button.danger ? "secondary-button slim danger-outline" : "secondary-button slim"}
                    aria-label={`${button.label} ${key.key ?? ""}`.trim()}
                    onClick={() => onKeyAction(key, button.action)}
                  >
                    {button.label}
                  </button>
                ))}
              </div>
            ) : (
              <span class="inline-note">Admin access required for key actions.</span>
            )}
          </td>
        </>
      )
    },
    [canAdmin, useCase, onKeyAction],
  )
  return (
    <FilteredTable
      label="Recent keys"
      class="key-table-wrap"
      filter={keySearch}
      columns={KEY_COLUMNS}
      rows={keys}
      rowKey={keyId}
      renderRow={renderRow}
      empty="No keys yet"
      rowHeight={canAdmin ? 190 : 90}
    />
  )
}
