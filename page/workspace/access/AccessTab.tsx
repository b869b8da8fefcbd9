// The Access tab: invite teammates, change roles and remove people, review the approval queue for
// destructive actions, and see who has been active.
import type { ComponentChildren } from "preact"
import { useCallback, useMemo, useRef, useState } from "preact/hooks"
import { Card, TableCard } from "../../foundation/Card"
import { Field } from "../../foundation/Field"
import { dashIfEmpty, titleCaseCode } from "../../foundation/format"
import { messageOr } from "../../foundation/notices"
import { useOnChange } from "../../foundation/onChange"
import { useOperation, type Operations } from "../../foundation/operation"
import { permissionGroups, permissionSummary, roleTone, statusTone, teamRoles } from "../../foundation/permissions"
import type { RowFilter } from "../../foundation/table/filter"
import type { TabProps } from "../../foundation/views"
import { changeInviteRole, changeMemberRole, inviteTeammate, removeInvite, removeMember, reviewApproval } from "./api"
import {
  canApprove,
  canManageMembers,
  inviteDefaults,
  isDestructive,
  isEmailText,
  memberRemovalSuccess,
  memberRoleSuccess,
  pendingApprovalCount,
  presetsFingerprint,
  readTeam,
  sentNote,
  shownNote,
  togglePermission,
  withRole,
  type ActivityEntry,
  type ApprovalRecord,
  type InviteForm,
  type InviteRecord,
  type MemberRecord,
  type Team,
} from "./model"

export function AccessTab({ token, appId, workspace, setMessage, reload, refreshWorkspace }: TabProps) {
  const ops = useOperation(setMessage)
  const team = useMemo(() => readTeam(workspace), [workspace])
  const mayManage = canManageMembers(workspace.app)
  const mayApprove = canApprove(workspace.app)

  const [invite, setInvite] = useState<InviteForm>(() => inviteDefaults(team))
  const [emailChecked, setEmailChecked] = useState(false)
  const teamRef = useRef(team)
  teamRef.current = team

  // The invite form starts over when the app changes or its role presets really change; a record that
  // arrives after an unrelated change keeps what is being typed.
  useOnChange(`${appId}\n${presetsFingerprint(team)}`, () => {
    setInvite(inviteDefaults(team))
    setEmailChecked(false)
  })

  const [notes, setNotes] = useState<Record<string, string>>({})

  const emailValid = isEmailText(invite.email)
  const submitInvite = (event: Event) => {
    event.preventDefault()
    setEmailChecked(true)
    if (!emailValid) return
    void ops.run({
      busy: "invite",
      allowed: mayManage,
      request: () => inviteTeammate(token, appId, invite),
      ok: "Teammate invited.",
      failed: "Failed to add teammate.",
      then: async () => {
        setInvite(inviteDefaults(teamRef.current))
        setEmailChecked(false)
        await reload()
        await refreshWorkspace()
      },
    })
  }

  const reloadAll = async () => {
    await reload()
    await refreshWorkspace()
  }

  const memberRole = (member: MemberRecord, role: string) =>
    void ops.run({
      busy: `member-role-${member.id}`,
      allowed: mayManage,
      request: () => changeMemberRole(token, appId, member.id, role),
      ok: (reply) => messageOr(reply, memberRoleSuccess(reply)),
      failed: "Failed to update member role.",
      then: reloadAll,
    })

  const memberRemove = (member: MemberRecord) =>
    void ops.run({
      busy: `member-remove-${member.id}`,
      allowed: mayManage,
      request: () => removeMember(token, appId, member.id),
      ok: (reply) => messageOr(reply, memberRemovalSuccess(reply)),
      failed: "Failed to remove member.",
      then: reloadAll,
    })

  const inviteRole = (record: InviteRecord, role: string) =>
    void ops.run({
      busy: `invite-role-${record.id}`,
      allowed: mayManage,
      request: () => changeInviteRole(token, appId, record.id, role),
      ok: "Invite updated.",
      failed: "Failed to update invite.",
      then: reload,
    })

  const inviteRemove = (record: InviteRecord) =>
    void ops.run({
      busy: `invite-remove-${record.id}`,
      allowed: mayManage,
      request: () => removeInvite(token, appId, record.id),
      ok: "Invite removed.",
      failed: "Failed to remove invite.",
      then: reload,
    })

  const review = (approval: ApprovalRecord, decision: "approve" | "reject") =>
    void ops.run({
      busy: `approval-${decision}-${approval.id}`,
      allowed: mayApprove,
      request: () => reviewApproval(token, appId, approval.id, decision, sentNote(notes, approval.id)),
      ok: decision === "approve" ? "Approval request approved." : "Approval request rejected.",
      failed: decision === "approve" ? "Failed to approve action." : "Failed to reject action.",
      then: reloadAll,
    })

  const copyToken = (record: InviteRecord) => ops.copy(record.token, "Invite token copied.", "Failed to copy the invite token.")

  return (
    <div class="stack gap-md">
      <Card
        title="Team"
        aside={
          <div class="badge-row">
            <span class="badge-chip">{`${team.members.length} members`}</span>
            <span class="badge-chip">{`${team.invites.length} invites`}</span>
            <span class="badge-chip">{`${pendingApprovalCount(team.approvals)} pending approvals`}</span>
          </div>
        }
      />

      <InviteCard
        team={team}
        form={invite}
        setForm={setInvite}
        may={mayManage}
        sending={ops.running("invite")}
        emailHint={emailChecked && !emailValid ? "Enter an email address such as teammate@example.com." : null}
        onEmailBlur={() => setEmailChecked(invite.email.trim() !== "")}
        onSubmit={submitInvite}
      />

      <div class="content-grid two-up">
        <MembersCard team={team} may={mayManage} ops={ops} onRole={memberRole} onRemove={memberRemove} />
        <InvitesCard team={team} may={mayManage} ops={ops} onRole={inviteRole} onRemove={inviteRemove} onCopy={copyToken} />
      </div>

      <ApprovalsCard
        approvals={team.approvals}
        may={mayApprove}
        ops={ops}
        notes={notes}
        onNote={(id, text) => setNotes((current) => ({ ...current, [id]: text }))}
        onReview={review}
      />

      <div class="content-grid two-up">
        <TeammatesCard team={team} />
        <ActivityCard activity={team.activity} />
      </div>
    </div>
  )
}

// ---- invite -------------------------------------------------------------------------------------

interface InviteCardProps {
  team: Team
  form: InviteForm
  setForm: (update: (form: InviteForm) => InviteForm) => void
  may: boolean
  sending: boolean
  emailHint: string | null
  onEmailBlur: () => void
  onSubmit: (event: Event) => void
}

function InviteCard({ team, form, setForm, may, sending, emailHint, onEmailBlur, onSubmit }: InviteCardProps) {
  return (
    <Card title="Invite teammate" note={may ? undefined : "Only admins and owners can invite or edit teammates."}>
      <form class="stack gap-md" onSubmit={onSubmit} noValidate>
        <div class="content-grid two-up team-invite-grid">
          <Field label="Email" hint={emailHint}>
            {(control) => (
              <input
                {...control}
                type="email"
                placeholder="teammate@example.com"
                value={form.email}
                disabled={!may}
                onInput={(event) => {
                  const email = event.currentTarget.value
                  setForm((current) => ({ ...current, email }))
                }}
                onBlur={onEmailBlur}
              />
            )}
          </Field>
          <Field label="Role">
            {(control) => (
              <select
                {...control}
                value={form.role}
                disabled={!may}
                onChange={(event) => {
                  const role = event.currentTarget.value
                  setForm((current) => withRole(current, team, role))
                }}
              >
                <RoleOptions />
              </select>
            )}
          </Field>
        </div>
        <div class="team-callout" role="group" aria-labelledby="preset-title">
          <strong id="preset-title">Per-app permission preset</strong>
          <p class="inline-note">Role defaults are editable before the invite is sent.</p>
          {permissionGroups.map((group) => (
            <div key={group.label} class="stack gap-sm" role="group" aria-label={group.label}>
              <strong>{group.label}</strong>
              <div class="checkbox-grid">
                {group.permissions.map((permission) => {
                  const checked = form.permissions[permission.code] === true
                  return (
                    <label key={permission.code} class={`checkbox-chip${checked ? " checked" : ""}`}>
                      <input
                        type="checkbox"
                        checked={checked}
                        disabled={!may}
                        onChange={() => setForm((current) => togglePermission(current, permission.code))}
                      />
                      <span>{permission.label}</span>
                    </label>
                  )
                })}
              </div>
            </div>
          ))}
        </div>
        <div class="button-row">
          <button type="submit" class="primary-button" disabled={sending || !may}>
            {sending ? "Sending invite..." : "Invite teammate"}
          </button>
        </div>
      </form>
    </Card>
  )
}

function RoleOptions() {
  return (
    <>
      {teamRoles.map((role) => (
        <option key={role} value={role}>
          {titleCaseCode(role)}
        </option>
      ))}
    </>
  )
}

function RolePill({ person }: { person: { role: string; role_label: string } }) {
  return <span class={`pill ${roleTone(person.role)}`}>{roleText(person)}</span>
}

// A role choice that sends at once. It always shows the record's role: after a change it goes on
// showing the old one until the reloaded record arrives (also when the change was queued).
function RoleChoice({ role, disabled, onChoose }: { role: string; disabled: boolean; onChoose: (role: string) => void }) {
  return (
    <select
      aria-label="Role"
      value={role}
      disabled={disabled}
      onChange={(event) => {
        const chosen = event.currentTarget.value
        event.currentTarget.value = role
        if (chosen !== role) onChoose(chosen)
      }}
    >
      <RoleOptions />
    </select>
  )
}

// ---- members and invites ------------------------------------------------------------------------

interface PersonCellProps {
  name: string
  line: string
  person: { role: string; role_label: string; permissions: MemberRecord["permissions"] }
  status: ComponentChildren
}

// A member's or an invite's first cell: who, one line, the role and status pills, the permissions.
function PersonCell({ name, line, person, status }: PersonCellProps) {
  return (
    <td>
      <div class="stack gap-sm member-meta">
        <strong>{name}</strong>
        <span class="muted">{line}</span>
        <div class="badge-row wrap">
          <RolePill person={person} />
          {status}
        </div>
        <span class="muted">{`Permissions: ${permissionSummary(person.permissions)}`}</span>
      </div>
    </td>
  )
}

const PERSON_COLUMNS = [{ title: "Person" }, { title: "Actions", class: "member-actions-column" }] as const

const roleText = (person: { role: string; role_label: string }) => person.role_label || titleCaseCode(person.role)

// Other parts of the page open the Access tab on a teammate through the "members" key.
const memberFilter: RowFilter<MemberRecord> = {
  label: "Filter members",
  placeholder: "E-mail, name or role",
  noun: ["member", "members"],
  texts: (member) => [member.email, member.display_name, roleText(member)],
  findKey: "members",
}

const inviteFilter: RowFilter<InviteRecord> = {
  label: "Filter invites",
  placeholder: "E-mail, role or status",
  noun: ["invite", "invites"],
  texts: (record) => [record.email, roleText(record), record.pending ? "Pending" : "Accepted"],
}

interface MembersCardProps {
  team: Team
  may: boolean
  ops: Operations
  onRole: (member: MemberRecord, role: string) => void
  onRemove: (member: MemberRecord) => void
}

function MembersCard({ team, may, ops, onRole, onRemove }: MembersCardProps) {
  const renderRow = (member: MemberRecord) => {
    const busy = ops.running(`member-role-${member.id}`) || ops.running(`member-remove-${member.id}`)
    const removing = ops.running(`member-remove-${member.id}`)
    return (
      <>
        <PersonCell
          name={member.display_name || member.email}
          line={member.email}
          person={member}
          status={<span class="badge-chip">{member.email_verified ? "Verified" : "Needs verification"}</span>}
        />
        <td>
          {may && member.mutable ? (
            <div class="member-actions">
              <RoleChoice role={member.role} disabled={busy} onChoose={(role) => onRole(member, role)} />
              <button type="button" class="secondary-button slim danger-outline" disabled={busy} onClick={() => onRemove(member)}>
                {removing ? "Removing..." : "Remove"}
              </button>
            </div>
          ) : (
            <p class="inline-note">
              {member.is_owner ? "Owner access stays fixed for this workspace." : "Your role can view this team record but cannot edit it."}
            </p>
          )}
        </td>
      </>
    )
  }
  return (
    <TableCard
      title="Members"
      note="Owner, admins, editors, billing-only, support-only, and viewers for this app."
      filter={memberFilter}
      columns={PERSON_COLUMNS}
      rows={team.members}
      rowKey={(member) => member.id}
      renderRow={renderRow}
      empty="No members yet."
      rowHeight={150}
    />
  )
}

interface InvitesCardProps {
  team: Team
  may: boolean
  ops: Operations
  onRole: (record: InviteRecord, role: string) => void
  onRemove: (record: InviteRecord) => void
  onCopy: (record: InviteRecord) => void
}

function InvitesCard({ team, may, ops, onRole, onRemove, onCopy }: InvitesCardProps) {
  const renderRow = (record: InviteRecord) => {
    const busy = ops.running(`invite-role-${record.id}`) || ops.running(`invite-remove-${record.id}`)
    const removing = ops.running(`invite-remove-${record.id}`)
    return (
      <>
        <PersonCell
          name={record.email}
          line={`Invited ${dashIfEmpty(record.invited_at)}`}
          person={record}
          status={<span class={`pill ${record.pending ? "warn" : "ok"}`}>{record.pending ? "Pending" : "Accepted"}</span>}
        />
        <td>
          {may ? (
            <div class="member-actions">
              <RoleChoice role={record.role} disabled={busy} onChoose={(role) => onRole(record, role)} />
              {record.token ? (
                <button type="button" class="secondary-button slim" onClick={() => onCopy(record)}>
                  Copy token
                </button>
              ) : null}
              <button type="button" class="secondary-button slim danger-outline" disabled={busy} onClick={() => onRemove(record)}>
                {removing ? "Removing..." : "Remove"}
              </button>
            </div>
          ) : (
            <p class="inline-note">Invite records are read-only for your role.</p>
          )}
        </td>
      </>
    )
  }
  return (
    <TableCard
      title="Pending invites"
      note="Email invites and queued team access that have not yet been accepted."
      filter={inviteFilter}
      columns={PERSON_COLUMNS}
      rows={team.invites}
      rowKey={(record) => record.id}
      renderRow={renderRow}
      empty="No pending invites."
      rowHeight={150}
    />
  )
}

// ---- approvals ----------------------------------------------------------------------------------

interface ApprovalsCardProps {
  approvals: ApprovalRecord[]
  may: boolean
  ops: Operations
  notes: Record<string, string>
  onNote: (id: string, text: string) => void
  onReview: (approval: ApprovalRecord, decision: "approve" | "reject") => void
}

function ApprovalsCard({ approvals, may, ops, notes, onNote, onReview }: ApprovalsCardProps) {
  return (
    <Card
      title="Approval queue for destructive actions"
      note="Sensitive changes can flow through approval instead of applying immediately."
      aside={<span class={`pill ${may ? "ok" : "warn"}`}>{may ? "Approval power enabled" : "Read-only approval queue"}</span>}
    >
      {approvals.length === 0 ? (
        <p class="empty-note">No approval requests yet.</p>
      ) : (
        <div class="stack gap-md">
          {approvals.map((approval) => {
            const approving = ops.running(`approval-approve-${approval.id}`)
            const rejecting = ops.running(`approval-reject-${approval.id}`)
            const pending = approval.status === "pending"
            const title = titleCaseCode(approval.action_type)
            return (
              <article key={approval.id} class="member-row" aria-label={`${title} ${approval.subject_key}`.trim()}>
                <div class="member-main">
                  <div class="stack gap-sm">
                    <strong>{title}</strong>
                    <span class="muted">
                      {`Requested by ${approval.requested_by_email || "unknown"} · ${dashIfEmpty(approval.created_at)}`}
                    </span>
                  </div>
                  <div class="badge-row wrap">
                    <span class={`pill ${statusTone(approval.status)}`}>{titleCaseCode(approval.status)}</span>
                    <span class="badge-chip">{titleCaseCode(approval.required_role)}</span>
                    {isDestructive(approval.action_type) ? <span class="badge-chip">Destructive action</span> : null}
                  </div>
                </div>
                <span class="muted">{`${titleCaseCode(approval.subject_type)} · ${approval.subject_key || "-"}`}</span>
                <Field label="Reviewer note">
                  {(control) => (
                    <textarea
                      {...control}
                      class="textarea-compact"
                      value={shownNote(notes, approval)}
                      disabled={!may || approving || rejecting || !pending}
                      onInput={(event) => onNote(approval.id, event.currentTarget.value)}
                    />
                  )}
                </Field>
                {may && pending ? (
                  <div class="button-row">
                    <button
                      type="button"
                      class="primary-button"
                      disabled={approving || rejecting}
                      onClick={() => onReview(approval, "approve")}
                    >
                      {approving ? "Approving..." : "Approve"}
                    </button>
                    <button
                      type="button"
                      class="secondary-button danger-outline"
                      disabled={approving || rejecting}
                      onClick={() => onReview(approval, "reject")}
                    >
                      {rejecting ? "Rejecting..." : "Reject"}
                    </button>
                  </div>
                ) : (
                  <p class="inline-note">
                    {pending
                      ? "You can review this request but cannot approve it."
                      : `Reviewed by ${approval.approved_by_email || "team"}`}
                  </p>
                )}
              </article>
            )
          })}
        </div>
      )}
    </Card>
  )
}

// ---- activity -----------------------------------------------------------------------------------

function TeammatesCard({ team }: { team: Team }) {
  return (
    <Card title="Activity by teammate" note="See who is active in the workspace and when they last changed something.">
      {team.activity_by_teammate.length === 0 ? (
        <p class="empty-note">No teammate activity yet.</p>
      ) : (
        <ul class="stack">
          {team.activity_by_teammate.map((entry, index) => (
            <li key={entry.actor_email || index} class="list-row spaced">
              <div class="stack gap-sm">
                <strong>{entry.actor_email || "Unknown teammate"}</strong>
                <span class="muted">{titleCaseCode(entry.actor_role)}</span>
              </div>
              <div class="badge-row">
                <span class="badge-chip">{`${entry.event_count} events`}</span>
                <span class="badge-chip">{dashIfEmpty(entry.last_seen_at)}</span>
              </div>
            </li>
          ))}
        </ul>
      )}
    </Card>
  )
}

const ACTIVITY_COLUMNS = [{ title: "Activity" }] as const

const activityFilter: RowFilter<ActivityEntry> = {
  label: "Filter activity",
  placeholder: "Summary, teammate, category or subject",
  noun: ["event", "events"],
  texts: (entry) => [
    entry.summary || titleCaseCode(entry.action),
    entry.actor_email || "System",
    titleCaseCode(entry.actor_role),
    titleCaseCode(entry.category),
    titleCaseCode(entry.subject_type),
    entry.subject_key,
  ],
}

// One row per entry, its lines in the feed's order: summary, actor, the category and time chips, subject.
function ActivityCard({ activity }: { activity: ActivityEntry[] }) {
  const renderRow = useCallback(
    (entry: ActivityEntry) => (
      <td>
        <div class="stack gap-sm">
          <strong>{entry.summary || titleCaseCode(entry.action)}</strong>
          <span class="muted">{`${entry.actor_email || "System"} · ${titleCaseCode(entry.actor_role)}`}</span>
          <div class="badge-row wrap">
            <span class="badge-chip">{titleCaseCode(entry.category)}</span>
            <span class="badge-chip">{dashIfEmpty(entry.created_at)}</span>
          </div>
          <span class="muted">{`${titleCaseCode(entry.subject_type)} · ${entry.subject_key || "-"}`}</span>
        </div>
      </td>
    ),
    [],
  )
  return (
    <TableCard
      title="Recent activity feed"
      note="A high-signal action trail for billing, support, releases, invites, key actions, and approvals."
      filter={activityFilter}
      columns={ACTIVITY_COLUMNS}
      rows={activity}
      rowKey={(entry) => entry.id}
      renderRow={renderRow}
      empty="No activity recorded yet."
      rowHeight={130}
    />
  )
}
