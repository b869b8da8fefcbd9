// The Releases tab: the app's release channels, the editor of one channel with its staged rollout and
// gates, and the release history with rollback.
import { useCallback, useMemo, useRef, useState } from "preact/hooks"
import { Card, TableCard } from "../../foundation/Card"
import { Field, formKit } from "../../foundation/Field"
import { invalidFields } from "../../foundation/forms"
import { openServicePage } from "../../foundation/browser"
import { dashIfEmpty, titleCaseCode } from "../../foundation/format"
import { useOnChange } from "../../foundation/onChange"
import { useMarkedOperation, useOperation } from "../../foundation/operation"
import type { RowFilter } from "../../foundation/table/filter"
import type { TableColumn } from "../../foundation/table/WindowedTable"
import type { TabProps } from "../../foundation/views"
import { rollbackRelease, saveChannel } from "./api"
import {
  canManageReleases,
  channelBody,
  channelBounds,
  channelFormFrom,
  readReleases,
  rolloutText,
  shownChannel,
  type ChannelForm,
  type ChannelRecord,
  type HistoryRecord,
} from "./model"

const HISTORY_COLUMNS: TableColumn[] = [
  { title: "When" }, { title: "Channel" }, { title: "Version" }, { title: "Rollout" }, { title: "Gates" }, { title: "Actions" },
]

export function ReleasesTab({ token, appId, workspace, setMessage, reload }: TabProps) {
  const ops = useOperation(setMessage)
  const releases = useMemo(() => readReleases(workspace), [workspace])
  const may = canManageReleases(workspace.app)

  const [selected, setSelected] = useState(() => shownChannel(releases.channels, "stable")?.channel || "stable")
  const selectedNow = useRef(selected)
  const [form, setForm] = useState<ChannelForm>(() => channelFormFrom(shownChannel(releases.channels, selected)))
  const shown = shownChannel(releases.channels, selected)

  const select = (record: ChannelRecord | null) => {
    selectedNow.current = record?.channel || "stable"
    setSelected(selectedNow.current)
    setForm(channelFormFrom(record))
  }

  // Each new record brings a new channel list: the shown channel is looked up again (the selected
  // one if still there, else the first) and the form refilled from it, dropping unsaved edits.
  useOnChange(releases.channels, () => select(shownChannel(releases.channels, selectedNow.current)))

  // One busy marker: `release-save`, or `release-rollback-` and a history record's ID.
  const { marker: busyKey, runMarked: markedRun } = useMarkedOperation(ops, may)

  const submit = (event: Event) => {
    event.preventDefault()
    if (invalidFields(channelBounds, form).length > 0) return
    markedRun("release-save", {
      request: () => saveChannel(token, appId, channelBody(form)),
      ok: "Release channel saved.",
      failed: "Failed to save release channel.",
      then: () => reload(),
    })
  }

  const rollback = useCallback(
    (record: HistoryRecord) =>
      markedRun(`release-rollback-${record.id}`, {
        request: () => rollbackRelease(token, appId, record.id),
        ok: "Release rolled back.",
        failed: "Failed to roll back release.",
        then: () => reload(),
      }),
    [markedRun, token, appId, reload],
  )

  const renderHistory = useCallback(
    (record: HistoryRecord) => (
      <HistoryRow record={record} may={may} rollingBack={busyKey === `release-rollback-${record.id}`} onRollback={() => rollback(record)} />
    ),
    [may, busyKey, rollback],
  )

  const saving = busyKey === "release-save"
  const kit = formKit({
    form,
    onField: (name: keyof ChannelForm, value: string) => setForm((current) => ({ ...current, [name]: value })),
    disabled: !may,
    bounds: channelBounds,
  })

  return (
    <div class="stack gap-md">
      <Card
        title="Version and channel management"
        aside={
          <div class="badge-row">
            <span class="badge-chip">{`${releases.channels.length} channels`}</span>
            <span class="badge-chip">{`${releases.history.length} release records`}</span>
          </div>
        }
      >
        <p class="inline-note">
          Manage stable, beta, and alpha channels with staged rollout, cohort filters, entitlement gates, minimum required versions, and rollback history.
        </p>
      </Card>

      {releases.channels.length > 0 ? (
        <div class="stat-grid three-up release-channels">
          {releases.channels.map((record, index) => {
            const active = record === shown
            return (
              <button
                key={`${record.channel}-${index}`}
                type="button"
                class={`list-button release-channel${active ? " active" : ""}`}
                aria-pressed={active}
                onClick={() => select(record)}
              >
                <strong>{titleCaseCode(record.channel)}</strong>
                <span class="muted">{record.current_version || "No release published"}</span>
                <span class="badge-row">
                  <span class="badge-chip">{rolloutText(record.rollout_percent)}</span>
                  {record.min_required_version ? <span class="badge-chip">{`min ${record.min_required_version}`}</span> : null}
                </span>
              </button>
            )
          })}
        </div>
      ) : null}

      <Card
        title={`${titleCaseCode(shown?.channel)} channel editor`}
        note="Publish version metadata, staged rollout gates, and release notes for this channel."
        aside={may ? null : <span class="inline-note">This view is read-only for your role.</span>}
      >
        <form class="stack gap-md" onSubmit={submit} noValidate>
          <div class="content-grid two-up">
            <Field label="Channel">{(control) => <input {...control} type="text" value={form.channel} disabled />}</Field>
            {kit.text("version", "Current version", { placeholder: "1.4.0" })}
            {kit.text("downloadUrl", "Download URL", { placeholder: "https://downloads.example.com/app-1.4.0.zip" })}
            {kit.text("minVersion", "Minimum required version", { placeholder: "1.3.0" })}
            {kit.whole("rollout", "Rollout percent")}
            {kit.text("entitlementFilter", "Entitlement filter", { placeholder: "beta_launcher, pro" })}
            {kit.text("cohortFilter", "Cohort filter", { placeholder: "qa-team" })}
          </div>
          {kit.area("releaseNotes", "Release notes")}
          {kit.area("manifest", "Manifest JSON", { mono: true })}
          <div class="button-row">
            <button type="submit" class="primary-button" disabled={saving || !may}>
              {saving ? "Saving..." : "Save"}
            </button>
            {shown && shown.download_url ? (
              <button type="button" class="secondary-button" onClick={() => openServicePage(shown.download_url)}>
                Open download
              </button>
            ) : null}
          </div>
        </form>
      </Card>

      <TableCard
        title="Release history and rollback"
        note="Each publish writes a historical snapshot so you can roll back quickly when a staged release goes wrong."
        tableClass="release-history-wrap"
        filter={historyFilter}
        columns={HISTORY_COLUMNS}
        rows={releases.history}
        rowKey={historyKey}
        renderRow={renderHistory}
        empty="No release history yet."
        rowHeight={72}
      />
    </div>
  )
}

const historyKey = (record: HistoryRecord) => record.id
const historyFilter: RowFilter<HistoryRecord> = {
  label: "Filter release history",
  placeholder: "Version, channel, gate or date",
  noun: ["release", "releases"],
  texts: (record) => [record.version, titleCaseCode(record.channel), record.min_required_version, record.entitlement_filter, record.cohort_filter, record.created_at],
}

interface HistoryRowProps {
  record: HistoryRecord
  may: boolean
  rollingBack: boolean
  onRollback: () => void
}

function HistoryRow({ record, may, rollingBack, onRollback }: HistoryRowProps) {
  return (
    <>
      <td>{dashIfEmpty(record.created_at)}</td>
      <td>{titleCaseCode(record.channel)}</td>
      <td>
        <div class="stack gap-sm">
          <strong>{dashIfEmpty(record.version)}</strong>
          <span class="muted small">{record.min_required_version ? `min ${record.min_required_version}` : "no forced upgrade"}</span>
        </div>
      </td>
      <td>{rolloutText(record.rollout_percent)}</td>
      <td>
        <div class="stack gap-sm">
          <span>{`Entitlements: ${dashIfEmpty(record.entitlement_filter)}`}</span>
          <span>{`Cohort: ${dashIfEmpty(record.cohort_filter)}`}</span>
        </div>
      </td>
      <td>
        <button type="button" class="secondary-button slim" disabled={rollingBack || !may} onClick={onRollback}>
          {rollingBack ? "Rolling back..." : "Rollback"}
        </button>
      </td>
    </>
  )
}
