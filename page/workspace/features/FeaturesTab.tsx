// The Features tab: feature flags, per-key entitlements and the service's resolved preview for one key.
import { useCallback, useEffect, useMemo, useState } from "preact/hooks"
import { Field } from "../../foundation/Field"
import { dashIfEmpty, titleCaseCode } from "../../foundation/format"
import { failureText } from "../../foundation/notices"
import { useOperation } from "../../foundation/operation"
import type { TabProps } from "../../foundation/views"
import { deleteEntitlement, deleteFlag, getKeyEntitlements, saveEntitlement, saveFlag } from "./api"
import {
  canManageEntitlements,
  canManageFlags,
  entitlementBody,
  entitlementFormFrom,
  flagBody,
  flagFormFrom,
  flagNumberRanges,
  followInspectedKey,
  initialEntitlementForm,
  initialFlagForm,
  isValidFlagNumber,
  invalidFlagFields,
  readGrowth,
  type EntitlementForm,
  type EntitlementRecord,
  type FlagForm,
  type FlagNumberField,
  type FlagRecord,
  type KeyEntitlements,
} from "./model"

// The last key entitlements record, with the key it belongs to.
interface Loaded {
  keyId: string
  record: KeyEntitlements
}

export function FeaturesTab({ token, appId, keys, workspace, setMessage, reload }: TabProps) {
  const ops = useOperation(setMessage)
  const growth = useMemo(() => readGrowth(workspace), [workspace])
  const mayFlags = canManageFlags(workspace.app)
  const mayGrant = canManageEntitlements(workspace.app)

  const [flagForm, setFlagForm] = useState<FlagForm>(initialFlagForm)
  const [grantForm, setGrantForm] = useState<EntitlementForm>(initialEntitlementForm)

  // The key chosen in "Inspect key"; it stays while it is still among the keys, else the first key.
  const [chosenKey, setChosenKey] = useState(() => followInspectedKey("", keys))
  const inspected = followInspectedKey(chosenKey, keys)
  useEffect(() => setChosenKey((current) => followInspectedKey(current, keys)), [appId, keys])

  const [loaded, setLoaded] = useState<Loaded | null>(null)
  const shown = loaded && loaded.keyId === inspected ? loaded.record : null

  // Loads the inspected key's entitlements; an answer for a key that is no longer inspected is dropped.
  const loadEntitlements = useCallback(async () => {
    const current = ops.guard.latest("entitlements")
    if (!inspected) {
      setLoaded(null)
      return
    }
    const record = await getKeyEntitlements(token, appId, inspected)
    if (current()) setLoaded({ keyId: inspected, record })
  }, [token, appId, inspected])

  useEffect(() => {
    loadEntitlements().catch((failure) => {
      if (ops.guard.alive()) {
        setMessage({ tone: "error", text: failureText(failure, "Failed to load key entitlements.") })
      }
    })
  }, [loadEntitlements])

  const flagSaving = ops.running("flag-save")
  const submitFlag = (event: Event) => {
    event.preventDefault()
    if (invalidFlagFields(flagForm).length > 0) return
    void ops.run({
      busy: "flag-save",
      allowed: mayFlags,
      request: () => saveFlag(token, appId, flagBody(flagForm)),
      ok: "Feature flag saved.",
      failed: "Failed to save feature flag.",
      then: async () => {
        setFlagForm(initialFlagForm)
        await reload()
      },
    })
  }

  const removeFlag = (flag: FlagRecord) =>
    void ops.run({
      busy: `flag-delete-${flag.id}`,
      allowed: mayFlags,
      request: () => deleteFlag(token, appId, flag.id),
      ok: "Feature flag deleted.",
      failed: "Failed to delete feature flag.",
      then: async () => {
        setFlagForm((form) => (form.id === flag.id ? initialFlagForm : form))
        await reload()
      },
    })

  const grantSaving = ops.running("entitlement-save")
  const submitGrant = (event: Event) => {
    event.preventDefault()
    const keyId = inspected
    void ops.run({
      busy: "entitlement-save",
      allowed: mayGrant && keyId !== "",
      request: () => saveEntitlement(token, appId, keyId, entitlementBody(grantForm)),
      ok: "Entitlement saved.",
      failed: "Failed to save entitlement.",
      then: async () => {
        setGrantForm(initialEntitlementForm)
        await loadEntitlements()
        await reload()
      },
    })
  }

  const removeGrant = (grant: EntitlementRecord) =>
    void ops.run({
      busy: `entitlement-delete-${grant.id}`,
      allowed: mayGrant && inspected !== "",
      request: () => deleteEntitlement(token, appId, grant.id),
      ok: "Entitlement deleted.",
      failed: "Failed to delete entitlement.",
      then: async () => {
        setGrantForm((form) => (form.id === grant.id ? initialEntitlementForm : form))
        await loadEntitlements()
        await reload()
      },
    })

  return (
    <div class="stack gap-md">
      <section class="surface-card section-card section-header">
        <h3>Feature flags and entitlements</h3>
        <div class="badge-row">
          <span class="badge-chip">{`${growth.flag_count} flags`}</span>
          <span class="badge-chip">{`${growth.entitlement_count} entitlements`}</span>
        </div>
      </section>

      <FlagEditor
        form={flagForm}
        setForm={setFlagForm}
        may={mayFlags}
        saving={flagSaving}
        onSubmit={submitFlag}
      />

      <section class="surface-card section-card stack gap-md" aria-labelledby="current-flags-title">
        <h3 id="current-flags-title">Current flags</h3>
        {growth.flags.length === 0 ? (
          <p class="empty-note">No flags yet</p>
        ) : (
          <div class="stack">
            {growth.flags.map((flag) => (
              <FlagRow
                key={flag.id}
                flag={flag}
                may={mayFlags}
                deleting={ops.running(`flag-delete-${flag.id}`)}
                onEdit={() => setFlagForm(flagFormFrom(flag))}
                onDelete={() => removeFlag(flag)}
              />
            ))}
          </div>
        )}
      </section>

      <section class="surface-card section-card stack gap-md" aria-labelledby="per-key-title">
        <div class="section-header">
          <h3 id="per-key-title">Per-key entitlements</h3>
          {keys.length > 0 ? (
            <Field label="Inspect key" class="inline-field">
              {(control) => (
                <select {...control} value={inspected} onChange={(event) => setChosenKey(event.currentTarget.value)}>
                  {keys.map((key) => (
                    <option key={String(key.id)} value={String(key.id)}>
                      {key.key ?? String(key.id)}
                    </option>
                  ))}
                </select>
              )}
            </Field>
          ) : null}
        </div>
        {inspected === "" ? (
          <p class="empty-note">Generate a key first</p>
        ) : (
          <KeyGrants
            record={shown}
            form={grantForm}
            setForm={setGrantForm}
            may={mayGrant}
            saving={grantSaving}
            deleting={(grant) => ops.running(`entitlement-delete-${grant.id}`)}
            onSubmit={submitGrant}
            onDelete={removeGrant}
          />
        )}
      </section>

      <PoliciesPlaceholder may={mayFlags} />
    </div>
  )
}

// ---- flag editor --------------------------------------------------------------------------------

interface FlagEditorProps {
  form: FlagForm
  setForm: (update: (form: FlagForm) => FlagForm) => void
  may: boolean
  saving: boolean
  onSubmit: (event: Event) => void
}

function FlagEditor({ form, setForm, may, saving, onSubmit }: FlagEditorProps) {
  const set = <K extends keyof FlagForm>(field: K, value: FlagForm[K]) => setForm((current) => ({ ...current, [field]: value }))
  const text = (field: "code" | "name" | "tiers" | "regions", label: string, placeholder: string) => (
    <Field label={label}>
      {(control) => (
        <input
          {...control}
          type="text"
          value={form[field]}
          placeholder={placeholder}
          disabled={!may}
          onInput={(event) => set(field, event.currentTarget.value)}
        />
      )}
    </Field>
  )
  const number = (field: FlagNumberField, label: string) => {
    const { min, max } = flagNumberRanges[field]
    return (
      <Field label={label} hint={isValidFlagNumber(field, form[field]) ? null : `Whole number, ${min} to ${max}.`}>
        {(control) => (
          <input
            {...control}
            type="text"
            inputMode="numeric"
            value={form[field]}
            disabled={!may}
            onInput={(event) => set(field, event.currentTarget.value)}
          />
        )}
      </Field>
    )
  }
  const when = (field: "startsAt" | "endsAt", label: string) => (
    <DateTimeField label={label} value={form[field]} disabled={!may} onChange={(value) => set(field, value)} />
  )
  const check = (field: "enabled" | "sticky", label: string) => (
    <label class="checkbox-row">
      <input type="checkbox" checked={form[field]} disabled={!may} onChange={(event) => set(field, event.currentTarget.checked)} />
      <span>{label}</span>
    </label>
  )
  return (
    <section class="surface-card section-card stack gap-md" aria-labelledby="flag-editor-title">
      <div class="section-header">
        <h3 id="flag-editor-title">Flag editor</h3>
        <button type="button" class="secondary-button slim" onClick={() => setForm(() => initialFlagForm)}>
          New flag
        </button>
      </div>
      <form class="stack gap-md" onSubmit={onSubmit} noValidate>
        <div class="content-grid two-up">
          {text("code", "Code", "beta_launcher")}
          {text("name", "Name", "Beta launcher")}
          {number("rollout", "Rollout percent")}
          {number("trialDays", "Trial days")}
          {text("tiers", "Tier filter", "pro, enterprise")}
          {text("regions", "Region filter", "US, GB, DE")}
          {when("startsAt", "Starts at")}
          {when("endsAt", "Ends at")}
        </div>
        <div class="badge-row">
          {check("enabled", "Enabled")}
          {check("sticky", "Sticky buckets")}
        </div>
        <Field label="Description">
          {(control) => (
            <textarea {...control} value={form.description} disabled={!may} onInput={(event) => set("description", event.currentTarget.value)} />
          )}
        </Field>
        <ConfigField value={form.config} disabled={!may} onChange={(value) => set("config", value)} />
        <div class="button-row">
          <button type="submit" class="primary-button" disabled={saving || !may}>
            {saving ? "Saving..." : form.id !== null ? "Update flag" : "Create flag"}
          </button>
        </div>
      </form>
    </section>
  )
}

interface FlagRowProps {
  flag: FlagRecord
  may: boolean
  deleting: boolean
  onEdit: () => void
  onDelete: () => void
}

function FlagRow({ flag, may, deleting, onEdit, onDelete }: FlagRowProps) {
  const title = flag.name || titleCaseCode(flag.code)
  return (
    <article class="list-row spaced" aria-label={title}>
      <div class="stack gap-sm">
        <strong>{title}</strong>
        <code class="mono">{flag.code}</code>
        <div class="badge-row wrap">
          <span class={`pill ${flag.enabled ? "ok" : "warn"}`}>{flag.enabled ? "Enabled" : "Disabled"}</span>
          <span class="badge-chip">{`${flag.rollout_percent}% rollout`}</span>
          {flag.tier_list.length > 0 ? <span class="badge-chip">{flag.tier_list.join(", ")}</span> : null}
          {flag.regions_list.length > 0 ? <span class="badge-chip">{flag.regions_list.join(", ")}</span> : null}
        </div>
        <p class="muted">{flag.description || "No description yet."}</p>
      </div>
      <div class="button-row">
        <button type="button" class="secondary-button slim" onClick={onEdit}>
          Edit
        </button>
        <button type="button" class="secondary-button slim danger-outline" disabled={deleting || !may} onClick={onDelete}>
          {deleting ? "Deleting..." : "Delete"}
        </button>
      </div>
    </article>
  )
}

// ---- per-key entitlements -----------------------------------------------------------------------

interface KeyGrantsProps {
  record: KeyEntitlements | null
  form: EntitlementForm
  setForm: (update: (form: EntitlementForm) => EntitlementForm) => void
  may: boolean
  saving: boolean
  deleting: (grant: EntitlementRecord) => boolean
  onSubmit: (event: Event) => void
  onDelete: (grant: EntitlementRecord) => void
}

function KeyGrants({ record, form, setForm, may, saving, deleting, onSubmit, onDelete }: KeyGrantsProps) {
  const set = <K extends keyof EntitlementForm>(field: K, value: EntitlementForm[K]) =>
    setForm((current) => ({ ...current, [field]: value }))
  const key = record?.key
  const grants = record?.entitlements ?? []
  const preview = record?.preview ?? []
  const when = (field: "startsAt" | "expiresAt", label: string) => (
    <DateTimeField label={label} value={form[field]} disabled={!may} onChange={(value) => set(field, value)} />
  )
  return (
    <div class="stack gap-md">
      <div class="content-grid four-up">
        <div class="value-block">
          <span class="muted">Customer</span>
          <strong>{dashIfEmpty(key?.customer_email)}</strong>
        </div>
        <div class="value-block">
          <span class="muted">Tier</span>
          <strong>{titleCaseCode(key?.subscription_tier || "none")}</strong>
        </div>
        <div class="value-block">
          <span class="muted">Release channel</span>
          <strong>{titleCaseCode(key?.release_channel || "stable")}</strong>
        </div>
      </div>

      <form class="stack gap-md" onSubmit={onSubmit} noValidate aria-label="Entitlement">
        <div class="content-grid two-up">
          <Field label="Feature code">
            {(control) => (
              <input
                {...control}
                type="text"
                placeholder="support_chat"
                value={form.featureCode}
                disabled={!may}
                onInput={(event) => set("featureCode", event.currentTarget.value)}
              />
            )}
          </Field>
          <Field label="Source label">
            {(control) => (
              <input {...control} type="text" value={form.source} disabled={!may} onInput={(event) => set("source", event.currentTarget.value)} />
            )}
          </Field>
          {when("startsAt", "Starts at")}
          {when("expiresAt", "Expires at")}
        </div>
        <label class="checkbox-row">
          <input type="checkbox" checked={form.enabled} disabled={!may} onChange={(event) => set("enabled", event.currentTarget.checked)} />
          <span>Enabled</span>
        </label>
        <ConfigField value={form.config} disabled={!may} onChange={(value) => set("config", value)} />
        <div class="button-row">
          <button type="submit" class="primary-button" disabled={saving || !may}>
            {saving ? "Saving..." : form.id !== null ? "Update entitlement" : "Grant entitlement"}
          </button>
          <button type="button" class="secondary-button" onClick={() => setForm(() => initialEntitlementForm)}>
            Clear
          </button>
        </div>
      </form>

      <div class="table-wrap">
        <table aria-label="Entitlements">
          <thead>
            <tr>
              <th>Feature</th>
              <th>Source</th>
              <th>Window</th>
              <th>Status</th>
              <th>Actions</th>
            </tr>
          </thead>
          <tbody>
            {grants.length === 0 ? (
              <tr>
                <td colSpan={5} class="muted">
                  No entitlements
                </td>
              </tr>
            ) : (
              grants.map((grant) => {
                const busy = deleting(grant)
                return (
                  <tr key={grant.id}>
                    <td>
                      <code class="mono">{grant.feature_code}</code>
                    </td>
                    <td>{dashIfEmpty(grant.source)}</td>
                    <td>
                      <div>{`Start: ${dashIfEmpty(grant.starts_at)}`}</div>
                      <div>{`End: ${dashIfEmpty(grant.expires_at)}`}</div>
                    </td>
                    <td>
                      <span class={`pill ${grant.enabled ? "ok" : "warn"}`}>{grant.enabled ? "Enabled" : "Disabled"}</span>
                    </td>
                    <td>
                      <div class="button-row">
                        <button type="button" class="secondary-button slim" onClick={() => setForm(() => entitlementFormFrom(grant))}>
                          Edit
                        </button>
                        <button
                          type="button"
                          class="secondary-button slim danger-outline"
                          disabled={busy || !may}
                          onClick={() => onDelete(grant)}
                        >
                          {busy ? "Deleting..." : "Delete"}
                        </button>
                      </div>
                    </td>
                  </tr>
                )
              })
            )}
          </tbody>
        </table>
      </div>

      <section class="surface-soft stack gap-md" aria-labelledby="preview-title">
        <div class="compact-header">
          <h4 id="preview-title">Resolved feature preview</h4>
          <p class="inline-note">
            See which flags and grants are active for this key right now, including rollout buckets and rejection reasons.
          </p>
        </div>
        {preview.length === 0 ? (
          <p class="empty-note">Choose a key</p>
        ) : (
          <ul class="stack" aria-label="Resolved feature preview">
            {preview.map((entry) => {
              const title = entry.name || entry.code
              const reasons = entry.reasons.length > 0 ? ` · ${entry.reasons.join(", ")}` : ""
              return (
                <li key={entry.code || title} class="list-row spaced" aria-label={title}>
                  <div class="stack gap-sm">
                    <strong>{title}</strong>
                    <span class="muted">{`${entry.source || "flag"}${reasons}`}</span>
                  </div>
                  <div class="badge-row">
                    {entry.bucket !== null ? <span class="badge-chip">{`bucket ${entry.bucket}`}</span> : null}
                    <span class={`pill ${entry.enabled ? "ok" : "warn"}`}>{entry.enabled ? "Active" : "Inactive"}</span>
                  </div>
                </li>
              )
            })}
          </ul>
        )}
      </section>
    </div>
  )
}

// ---- shared fields ------------------------------------------------------------------------------

interface TextFieldProps {
  label?: string
  value: string
  disabled: boolean
  onChange: (value: string) => void
}

// A local date and time to the minute, no time zone.
function DateTimeField({ label, value, disabled, onChange }: TextFieldProps & { label: string }) {
  return (
    <Field label={label}>
      {(control) => (
        <input {...control} type="datetime-local" value={value} disabled={disabled} onInput={(event) => onChange(event.currentTarget.value)} />
      )}
    </Field>
  )
}

function ConfigField({ value, disabled, onChange }: TextFieldProps) {
  return (
    <Field label="Config JSON">
      {(control) => (
        <textarea
          {...control}
          class="mono-input"
          spellcheck={false}
          value={value}
          disabled={disabled}
          onInput={(event) => onChange(event.currentTarget.value)}
        />
      )}
    </Field>
  )
}

// ---- placeholder --------------------------------------------------------------------------------

// Policies have no service request yet: nothing typed here is kept or sent.
function PoliciesPlaceholder({ may }: { may: boolean }) {
  return (
    <section class="surface-card section-card stack gap-md" aria-labelledby="policies-title">
      <h3 id="policies-title">Entitlement Policies</h3>
      <div class="content-grid two-up">
        <Field label="Policy Name">{(control) => <input {...control} type="text" placeholder="Trial policy" disabled={!may} />}</Field>
        <Field label="Policy Type">
          {(control) => (
            <select {...control} disabled={!may}>
              <option value="trial">Trial</option>
              <option value="tier">Tier-based</option>
              <option value="region">Region-based</option>
            </select>
          )}
        </Field>
      </div>
      <div class="button-row">
        <button type="button" class="secondary-button" disabled={!may}>
          Create Policy
        </button>
      </div>
      <p class="empty-note">No policies yet</p>
    </section>
  )
}
