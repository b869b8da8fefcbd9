import type { VNode } from "preact"
import { useEffect, useMemo, useRef, useState } from "preact/hooks"
import { Field } from "../../foundation/Field"
import { emDashIfEmpty } from "../../foundation/format"
import { canAdminApp, canEditApp } from "../../foundation/permissions"
import {
  invalidFields,
  isValidNumber,
  keyActions,
  keyStatus,
  numberRanges,
  type GenerateForm,
  type KeyAction,
  type NumberField,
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
      <section class="surface-card section-card stack gap-md">
        <div class="compact-header">
          <h3>Recent keys</h3>
          <p class="inline-note">This layout gives long keys and actions more room so the table no longer feels compressed.</p>
        </div>
        {table}
      </section>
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
  const numberField = (field: NumberField, label: string) => {
    const valid = isValidNumber(field, form[field])
    const { min, max } = numberRanges[field]
    return (
      <Field label={label} hint={valid ? null : `Whole number, ${min} to ${max}.`}>
        {(control) => (
          <input
            {...control}
            type="text"
            inputMode="numeric"
            value={form[field]}
            disabled={!canEdit}
            onInput={(event) => onField(field, event.currentTarget.value)}
          />
        )}
      </Field>
    )
  }
  return (
    <section class="surface-card section-card stack gap-md">
      <h3>Generate keys</h3>
      <form
        class="stack gap-md"
        noValidate
        onSubmit={(event) => {
          event.preventDefault()
          if (invalidFields(form).length === 0) onGenerate()
        }}
      >
        <div class="content-grid four-up generate-grid">
          {numberField("quantity", "Quantity")}
          <label>
            <span>Prefix</span>
            <input type="text" class="mono" value={form.prefix} disabled={!canEdit} onInput={(event) => onField("prefix", event.currentTarget.value.toUpperCase())} />
          </label>
          {numberField("duration", "Duration (days)")}
          {numberField("maxActivations", "Max activations")}
          <label class="full-row">
            <span>Note</span>
            <input
              type="text"
              value={form.note}
              disabled={!canEdit}
              placeholder="Launch wave, beta group, reseller batch…"
              onInput={(event) => onField("note", event.currentTarget.value)}
            />
          </label>
        </div>
        <div class="button-row">
          <button type="submit" class="primary-button" disabled={busy || !canEdit}>
            {busy ? "Generating…" : "Generate keys"}
          </button>
          {canAdmin ? null : <p class="inline-note">Only admins and owners can pause, revoke, or reset key activations after creation.</p>}
        </div>
      </form>
    </section>
  )
}

interface KeysTableProps {
  keys: KeyRecord[]
  canAdmin: boolean
  useCase: string | undefined
  onKeyAction: (key: KeyRecord, action: KeyAction) => void
}

// Rows are added in slices over several tasks: the tab shows at once and stays responsive while an
// app's thousands of keys fill in behind the first screenful. Each task doubles the rows shown (every
// task lays the whole table out again, so few large steps beat many small ones). Each slice is its own
// component whose element is kept, so adding rows never redraws the slices already shown.
export const ROWS_PER_SLICE = 200

interface SliceCache {
  keys: KeyRecord[]
  canAdmin: boolean
  useCase: string | undefined
  slices: VNode<KeyRowsProps>[]
}

// One click handler for the whole body rather than one per button.
export function KeysTable({ keys, canAdmin, useCase, onKeyAction }: KeysTableProps) {
  const [shown, setShown] = useState(ROWS_PER_SLICE)
  const visible = Math.min(shown, keys.length)
  useEffect(() => {
    if (visible >= keys.length) return
    const timer = setTimeout(() => setShown(visible * 2), 0)
    return () => clearTimeout(timer)
  }, [visible, keys.length])

  const cache = useRef<SliceCache | null>(null)
  const previous = cache.current
  if (!previous || previous.canAdmin !== canAdmin || previous.useCase !== useCase) {
    cache.current = { keys, canAdmin, useCase, slices: [] }
  } else if (previous.keys !== keys) {
    // A reload after a key action brings a new list that mostly repeats the old one: keep the
    // slices whose rows did not change, so only the touched slice is drawn again.
    const kept = previous.slices.map((slice) => (sameRows(previous.keys, keys, slice.props.from, slice.props.to) ? slice : undefined))
    cache.current = { keys, canAdmin, useCase, slices: kept as VNode<KeyRowsProps>[] }
  }
  const slices = cache.current!.slices
  slices.length = Math.ceil(visible / ROWS_PER_SLICE)
  for (let index = 0; index < slices.length; index++) {
    const from = index * ROWS_PER_SLICE
    const to = Math.min(visible, from + ROWS_PER_SLICE)
    if (slices[index]?.props.to !== to) {
      slices[index] = <KeyRows key={index} keys={keys} from={from} to={to} canAdmin={canAdmin} useCase={useCase} />
    }
  }

  const onClick = (event: MouseEvent) => {
    const button = (event.target as Element).closest<HTMLButtonElement>("button[data-action]")
    const key = button ? keys[Number(button.dataset.row)] : undefined
    if (button && key) onKeyAction(key, button.dataset.action as KeyAction)
  }
  return (
    <div class="table-wrap key-table-wrap">
      <table>
        <thead>
          <tr>
            <th>Key</th>
            <th>Status</th>
            <th>Activations</th>
            <th>Created</th>
            <th>Actions</th>
          </tr>
        </thead>
        <tbody onClick={onClick}>
          {keys.length === 0 ? (
            <tr>
              <td colSpan={5} class="muted">
                No keys yet
              </td>
            </tr>
          ) : (
            slices
          )}
        </tbody>
      </table>
    </div>
  )
}

function sameRows(before: KeyRecord[], after: KeyRecord[], from: number, to: number): boolean {
  for (let row = from; row < to; row++) {
    const a = before[row]
    const b = after[row]
    if (!a || !b) return false
    if (a === b) continue
    if (
      a.id !== b.id ||
      a.key !== b.key ||
      a.note !== b.note ||
      !a.revoked !== !b.revoked ||
      !a.paused !== !b.paused ||
      a.first_hwid !== b.first_hwid ||
      a.first_ip !== b.first_ip ||
      a.created_at !== b.created_at
    )
      return false
  }
  return true
}

interface KeyRowsProps {
  keys: KeyRecord[]
  from: number
  to: number
  canAdmin: boolean
  useCase: string | undefined
}

function KeyRows({ keys, from, to, canAdmin, useCase }: KeyRowsProps) {
  const rows = []
  for (let row = from; row < to; row++) {
    const key = keys[row]
    const status = keyStatus(key)
    rows.push(
      <tr key={key.id}>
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
                  data-row={row}
                  data-action={button.action}
                >
                  {button.label}
                </button>
              ))}
            </div>
          ) : (
            <span class="inline-note">Admin access required for key actions.</span>
          )}
        </td>
      </tr>,
    )
  }
  return <>{rows}</>
}
