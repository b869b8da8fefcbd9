// Team: every person across the user's apps with their role in each app and when they were last
// active there. Invites and approvals stay in each app's Access tab; a row leads there.
import { useCallback, useMemo } from "preact/hooks"
import { Card, TableCard } from "../foundation/Card"
import { emDashIfEmpty } from "../foundation/format"
import { useNavigation } from "../foundation/navigation"
import type { RowFilter } from "../foundation/table/filter"
import type { TableColumn } from "../foundation/table/WindowedTable"
import type { SectionProps } from "../foundation/views"
import { AcrossGate, AcrossNotes, PersonCell } from "./parts"
import { useAcrossApps } from "./load"
import { teammateRows, teammateTexts, type TeammateRow } from "./model"

const columns: TableColumn[] = [{ title: "Person" }, { title: "App" }, { title: "Role" }, { title: "Last active" }, { title: "Open" }]
const rowKey = (row: TeammateRow) => row.id
const teamFilter: RowFilter<TeammateRow> = {
  label: "Filter team",
  placeholder: "Name, e-mail, app or role",
  noun: ["member", "members"],
  texts: teammateTexts,
}

export function TeamView({ token, refreshToken, setMessage }: SectionProps) {
  const across = useAcrossApps(token, refreshToken, setMessage)
  const { go } = useNavigation()
  const rows = useMemo(() => teammateRows(across.apps), [across.apps])

  const renderRow = useCallback(
    (row: TeammateRow) => (
      <>
        <PersonCell name={row.name} email={row.email} />
        <td>{row.appName}</td>
        <td>
          <span class={`pill ${row.roleTone}`}>{row.roleLabel}</span>
        </td>
        <td>{emDashIfEmpty(row.lastSeen)}</td>
        <td>
          <button
            type="button"
            class="secondary-button slim"
            aria-label={`Access of ${row.email || row.name} in ${row.appName}`}
            onClick={() => go({ section: "apps", appId: row.appId, tab: "access", find: { table: "members", text: row.email || row.name } })}
          >
            Access
          </button>
        </td>
      </>
    ),
    [go],
  )

  if (!across.ready) return <AcrossGate across={across} />
  const notes = <AcrossNotes across={across} kinds={["team"]} />
  if (rows.length === 0) {
    return (
      <Card title="Organization Team">
        {notes}
        <p class="muted">{across.waiting > 0 ? "Loading..." : "Team management coming soon."}</p>
      </Card>
    )
  }
  return (
    <TableCard
      title="Organization Team"
      before={notes}
      filter={teamFilter}
      tableClass="across-team-table"
      columns={columns}
      rows={rows}
      rowKey={rowKey}
      renderRow={renderRow}
      empty="Team management coming soon."
      rowHeight={64}
    />
  )
}
