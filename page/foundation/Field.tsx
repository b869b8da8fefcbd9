import type { ComponentChildren } from "preact"
import { useId } from "preact/hooks"

// What a field's control spreads onto itself: the hint, when there is one, describes it.
export interface ControlProps {
  "aria-describedby"?: string
  "aria-invalid"?: "true"
}

export interface FieldProps {
  label: string
  // A validation hint: shown under the field and linked to the control, which is then marked invalid.
  hint?: string | null
  class?: string
  children: (control: ControlProps) => ComponentChildren
}

// A labelled form field. The control's accessible name is the label's text alone; the hint sits
// outside the label and is linked with aria-describedby.
//
//   <Field label="Quantity" hint={valid ? null : "Whole number, 1 to 200."}>
//     {(control) => <input {...control} value={…} onInput={…} />}
//   </Field>
export function Field({ label, hint, class: className, children }: FieldProps) {
  const hintId = useId()
  const control: ControlProps = hint ? { "aria-describedby": hintId, "aria-invalid": "true" } : {}
  return (
    <div class={className ? `stack gap-sm ${className}` : "stack gap-sm"}>
      <label>
        <span>{label}</span>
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
