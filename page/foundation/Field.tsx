import type { ComponentChildren } from "preact"
import { useId } from "preact/hooks"
import { hintFor, type Bounds } from "./forms"

// What a field's control spreads onto itself: the hint, when there is one, describes it.
export interface ControlProps {
  // The label's caption alone: WebKit would add the control's own text to a name taken from the
  // whole <label> around it.
  "aria-labelledby": string
  "aria-describedby"?: string
  "aria-invalid"?: "true"
}

export interface FieldProps {
  label: string
  // A validation hint: shown under the field and linked to the control, which is then marked invalid.
  hint?: string | null
  class?: string
  // The label itself is the layout item, with no wrapper (filters and toolbars); such fields take no hint.
  bare?: boolean
  children: (control: ControlProps) => ComponentChildren
}

// A labelled form field. The control's accessible name is the label's text alone; the hint sits
// outside the label and is linked with aria-describedby.
//
//   <Field label="Quantity" hint={valid ? null : "Whole number, 1 to 200."}>
//     {(control) => <input {...control} value={…} onInput={…} />}
//   </Field>
export function Field({ label, hint, class: className, bare, children }: FieldProps) {
  const hintId = useId()
  const labelId = useId()
  const control: ControlProps = hint
    ? { "aria-labelledby": labelId, "aria-describedby": hintId, "aria-invalid": "true" }
    : { "aria-labelledby": labelId }
  if (bare && !hint) {
    return (
      <label class={className}>
        <span id={labelId}>{label}</span>
        {children(control)}
      </label>
    )
  }
  return (
    <div class={className ? `stack gap-sm ${className}` : "stack gap-sm"}>
      <label>
        <span id={labelId}>{label}</span>
        {children(control)}
      </label>
      {hint ? (
        <span id={hintId} class="field-hint">
          {hint}
        </span>
      ) : null}
    </div>
  )
}

// ---- the form kit --------------------------------------------------------------------------------

export interface FormKitOptions<Form> {
  form: Form
  // Sets one field; every builder calls it with the control's new text (or checked state).
  onField: (field: keyof Form & string, value: never) => void
  // Read-only users see the same fields, disabled.
  disabled: boolean
  bounds?: Bounds<Form>
}

export interface FormKit<Form> {
  text: (field: keyof Form & string, label: string, options?: { placeholder?: string; class?: string; mono?: boolean; type?: string }) => ComponentChildren
  // A whole number: a text field with the numeric keyboard, marked with its bound's hint while the text
  // breaks it (a number input would read "50%" as empty and let it through).
  whole: (field: keyof Form & string, label: string) => ComponentChildren
  dateTime: (field: keyof Form & string, label: string) => ComponentChildren
  area: (field: keyof Form & string, label: string, options?: { class?: string; mono?: boolean; rows?: number; placeholder?: string }) => ComponentChildren
  choice: (field: keyof Form & string, label: string, options: readonly { value: string; label: string }[], fieldClass?: string) => ComponentChildren
  check: (field: keyof Form & string, label: string) => ComponentChildren
}

// The field builders of one form: every control is labelled by its label alone, and a field that breaks
// its bound is marked invalid and described by its hint.
export function formKit<Form extends object>({ form, onField, disabled, bounds = {} }: FormKitOptions<Form>): FormKit<Form> {
  const value = (field: keyof Form) => String(form[field] ?? "")
  const set = (field: keyof Form & string, next: string | boolean) => onField(field, next as never)
  const input = (field: keyof Form & string, control: ControlProps, extra: Record<string, unknown>) => (
    <input {...control} {...extra} value={value(field)} disabled={disabled} onInput={(event) => set(field, event.currentTarget.value)} />
  )
  return {
    text: (field, label, options = {}) => (
      <Field label={label} class={options.class} hint={hintFor(bounds, form, field)}>
        {(control) => input(field, control, { type: options.type ?? "text", placeholder: options.placeholder, class: options.mono ? "mono" : undefined })}
      </Field>
    ),
    whole: (field, label) => (
      <Field label={label} hint={hintFor(bounds, form, field)}>
        {(control) => input(field, control, { type: "text", inputMode: "numeric" })}
      </Field>
    ),
    dateTime: (field, label) => (
      <Field label={label} hint={hintFor(bounds, form, field)}>
        {(control) => input(field, control, dateTimeProps(value(field)))}
      </Field>
    ),
    area: (field, label, options = {}) => (
      <Field label={label} class={options.class}>
        {(control) => (
          <textarea
            {...control}
            class={options.mono ? "mono-input" : undefined}
            rows={options.rows}
            placeholder={options.placeholder}
            spellcheck={!options.mono}
            value={value(field)}
            disabled={disabled}
            onInput={(event) => set(field, event.currentTarget.value)}
          />
        )}
      </Field>
    ),
    choice: (field, label, options, fieldClass) => (
      <Field label={label} class={fieldClass}>
        {(control) => (
          <select {...control} value={value(field)} disabled={disabled} onChange={(event) => set(field, event.currentTarget.value)}>
            {options.map((option) => (
              <option key={option.value} value={option.value}>
                {option.label}
              </option>
            ))}
          </select>
        )}
      </Field>
    ),
    check: (field, label) => (
      <label class="checkbox-row">
        <input type="checkbox" checked={Boolean(form[field])} disabled={disabled} onChange={(event) => set(field, event.currentTarget.checked)} />
        <span>{label}</span>
      </label>
    ),
  }
}

// A local date and time to the minute. WebKit draws today's date into an empty field as if it were
// set; the empty marker lets the theme hide that until the field is focused.
export function dateTimeProps(value: string): Record<string, unknown> {
  return { type: "datetime-local", "data-empty": value.trim() === "" ? "" : undefined }
}
