// The Features tab: feature flags, per-key entitlements and the service's resolved preview for one key.
import { useEffect, useMemo, useState } from "preact/hooks"
import { Card, LoadFailed } from "../../foundation/Card"
import { Field, formKit, type FormKit } from "../../foundation/Field"
import { dashIfEmpty, titleCaseCode } from "../../foundation/format"
import { useLoad, useOperation } from "../../foundation/operation"
import { useRecordEditor, type RecordEditor } from "../../foundation/recordEditor"
import type { TabProps } from "../../foundation/views"
import { deleteEntitlement, deleteFlag, getKeyEntitlements, saveEntitlement, saveFlag } from "./api"
import {
  canManageEntitlements,
  canManageFlags,
  entitlementBody,
  entitlementFormFrom,
  flagBody,
  flagBounds,
  flagFormFrom,
  followInspectedKey,
  initialEntitlementForm,
  initialFlagForm,
  readGrowth,
  type EntitlementForm,
  type FlagForm,
  type FlagRecord,
  type KeyEntitlements,
} from "./model"

export function FeaturesTab({ token, appId, keys, workspace, setMessage, reload }: TabProps) {
  const ops = useOperation(setMessage)
  const growth = useMemo(() => readGrowth(workspace), [workspace])
  const mayFlags = canManageFlags(workspace.app)
  const mayGrant = canManageEntitlements(workspace.app)

  // The key chosen in "Inspect key"; it stays while it is still among the keys, else the first key.
  const [chosenKey, setChosenKey] = useState(() => followInspectedKey("", keys))
  const inspected = followInspectedKey(chosenKey, keys)
  useEffect(() => setChosenKey((current) => followInspectedKey(current, keys)), [appId, keys])

  // The inspected key's entitlements; an answer for a key that is no longer inspected is dropped.
  const entitlements = useLoad({
    key: inspected === "" ? null : `${appId}/${inspected}`,
    request: () => getKeyEntitlements(token, appId, inspected),
    failed: "Failed to load key entitlements.",
    setMessage,
  })

  const flags = useRecordEditor<FlagForm>({
    ops,
    name: "flag",
    empty: () => initialFlagForm,
    allowed: mayFlags,
    bounds: flagBounds,
    idOf: (form) => form.id,
    save: { request: (form) => saveFlag(token, appId, flagBody(form)), ok: "Feature flag saved.", failed: "Failed to save feature flag." },
    remove: { request: (id) => deleteFlag(token, appId, id), ok: "Feature flag deleted.", failed: "Failed to delete feature flag." },
    reload,
  })

  const grants = useRecordEditor<EntitlementForm>({
    ops,
    name: "entitlement",
    empty: () => initialEntitlementForm,
    allowed: mayGrant && inspected !== "",
    idOf: (form) => form.id,
    // A grant being edited belongs to the key it was listed under.
    scope: `${appId}/${inspected}`,
    save: {
      request: (form) => saveEntitlement(token, appId, inspected, entitlementBody(form)),
      ok: "Entitlement saved.",
      failed: "Failed to save entitlement.",
    },
    remove: { request: (id) => deleteEntitlement(token, appId, id), ok: "Entitlement deleted.", failed: "Failed to delete entitlement." },
    reload: async () => {
      await entitlements.reload()
      await reload()
    },
  })

  return (
    <div class="stack gap-md">
      <Card
        title="Feature flags and entitlements"
        aside={
          <div class="badge-row">
            <span class="badge-chip">{`${growth.flag_count} flags`}</span>
            <span class="badge-chip">{`${growth.entitlement_count} entitlements`}</span>
          </div>
        }
      />

      <FlagEditor editor={flags} />

      <Card title="Current flags">
        {growth.flags.length === 0 ? (
          <p class="empty-note">No flags yet</p>
        ) : (
          <div class="stack">
            {growth.flags.map((flag) => (
              <FlagRow
                key={flag.id}
                flag={flag}
                may={mayFlags}
                deleting={flags.deleting(flag.id)}
                onEdit={() => flags.edit(flagFormFrom(flag))}
                onDelete={() => flags.remove(flag.id)}
              />
            ))}
          </div>
        )}
      </Card>

      <Card
        title="Per-key entitlements"
        aside={
          keys.length > 0 ? (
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
          ) : null
        }
      >
        {inspected === "" ? (
          <p class="empty-note">Generate a key first</p>
        ) : entitlements.failure !== null && entitlements.data === null ? (
          <LoadFailed failure={entitlements.failure} onRetry={() => void entitlements.reload()} />
        ) : (
          <KeyGrants record={entitlements.data} editor={grants} />
        )}
      </Card>

      <PoliciesPlaceholder may={mayFlags} />
    </div>
  )
}

// ---- flag editor --------------------------------------------------------------------------------

function FlagEditor({ editor }: { editor: RecordEditor<FlagForm> }) {
  const { form } = editor
  const kit = formKit({ form, onField: editor.setField, disabled: !editor.allowed, bounds: flagBounds })
  return (
    <Card
      title="Flag editor"
      aside={
        <button type="button" class="secondary-button slim" onClick={editor.startOver}>
          New flag
        </button>
      }
    >
      <form
        class="stack gap-md"
        onSubmit={editor.submit}
        noValidate
      >
        <div class="content-grid two-up">
          {kit.text("code", "Code", { placeholder: "beta_launcher" })}
          {kit.text("name", "Name", { placeholder: "Beta launcher" })}
          {kit.whole("rollout", "Rollout percent")}
          {kit.whole("trialDays", "Trial days")}
          {kit.text("tiers", "Tier filter", { placeholder: "pro, enterprise" })}
          {kit.text("regions", "Region filter", { placeholder: "US, GB, DE" })}
          {kit.dateTime("startsAt", "Starts at")}
          {kit.dateTime("endsAt", "Ends at")}
        </div>
        <div class="badge-row">
          {kit.check("enabled", "Enabled")}
          {kit.check("sticky", "Sticky buckets")}
        </div>
        {kit.area("description", "Description")}
        {configField(kit)}
        <div class="button-row">
          <button type="submit" class="primary-button" disabled={editor.saving || !editor.allowed}>
            {editor.saving ? "Saving..." : form.id !== null ? "Update flag" : "Create flag"}
          </button>
        </div>
      </form>
    </Card>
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

function KeyGrants({ record, editor }: { record: KeyEntitlements | null; editor: RecordEditor<EntitlementForm> }) {
  const { form } = editor
  const kit = formKit({ form, onField: editor.setField, disabled: !editor.allowed })
  const key = record?.key
  const grants = record?.entitlements ?? []
  const preview = record?.preview ?? []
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

      <form
        class="stack gap-md"
        onSubmit={editor.submit}
        noValidate
        aria-label="Entitlement"
      >
        <div class="content-grid two-up">
          {kit.text("featureCode", "Feature code", { placeholder: "support_chat" })}
          {kit.text("source", "Source label")}
          {kit.dateTime("startsAt", "Starts at")}
          {kit.dateTime("expiresAt", "Expires at")}
        </div>
        {kit.check("enabled", "Enabled")}
        {configField(kit)}
        <div class="button-row">
          <button type="submit" class="primary-button" disabled={editor.saving || !editor.allowed}>
            {editor.saving ? "Saving..." : form.id !== null ? "Update entitlement" : "Grant entitlement"}
          </button>
          <button type="button" class="secondary-button" onClick={editor.startOver}>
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
                const busy = editor.deleting(grant.id)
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
                        <button type="button" class="secondary-button slim" onClick={() => editor.edit(entitlementFormFrom(grant))}>
                          Edit
                        </button>
                        <button
                          type="button"
                          class="secondary-button slim danger-outline"
                          disabled={busy || !editor.allowed}
                          onClick={() => editor.remove(grant.id)}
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

      <Card
        title="Resolved feature preview"
        level="h4"
        class="surface-soft stack gap-md"
        note="See which flags and grants are active for this key right now, including rollout buckets and rejection reasons."
      >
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
      </Card>
    </div>
  )
}

// ---- shared fields ------------------------------------------------------------------------------

function configField<Form extends { config: string }>(kit: FormKit<Form>) {
  return kit.area("config" as keyof Form & string, "Config JSON", { mono: true })
}

// ---- placeholder --------------------------------------------------------------------------------

// Policies have no service request yet: nothing typed here is kept or sent.
function PoliciesPlaceholder({ may }: { may: boolean }) {
  return (
    <Card title="Entitlement Policies">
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
    </Card>
  )
}
