// Pure rules of the Access tab: the team record it reads, the invite form and its presets, and
// the small decisions the rows make.
import { hasPermission, rolePresetPermissions, type AppAccess, type PermissionMap } from "../../foundation/permissions"
import { asRecord, countOf, isPlainObject, listOf, textOr } from "../../foundation/records"

// The action codes an approval request is marked "Destructive action" for, in this order.
export const destructiveActionCodes = [
  "key_revoke",
  "key_pause",
  "key_reset_hwid",
  "key_reset_ip",
  "member_remove",
  "member_role_change",
  "portal_reset_hwid",
  "portal_revoke_sessions",
] as const

export interface MemberRecord {
  id: string
  email: string
  display_name: string
  role: string
  role_label: string
  email_verified: boolean
  permissions: PermissionMap | null
  mutable: boolean
  is_owner: boolean
}

export interface InviteRecord {
  id: string
  email: string
  invited_at: string
  role: string
  role_label: string
  pending: boolean
  permissions: PermissionMap | null
  token: string
}

export interface ApprovalRecord {
  id: string
  action_type: string
  status: string
  required_role: string
  requested_by_email: string
  approved_by_email: string
  created_at: string
  subject_type: string
  subject_key: string
  approval_note: string
}

export interface TeammateActivity {
  actor_email: string
  actor_role: string
  event_count: number
  last_seen_at: string
}

export interface ActivityEntry {
  id: string
  summary: string
  action: string
  category: string
  actor_email: string
  actor_role: string
  created_at: string
  subject_type: string
  subject_key: string
}

export interface RoleOption {
  code: string
  permissions: PermissionMap
}

export interface Team {
  members: MemberRecord[]
  invites: InviteRecord[]
  approvals: ApprovalRecord[]
  activity_by_teammate: TeammateActivity[]
  activity: ActivityEntry[]
  role_options: RoleOption[]
}

// A list of records; entries that are not objects are dropped.
function recordsOf(value: unknown) {
  return listOf(value, (entry) => (isPlainObject(entry) ? entry : null))
}

// Identifiers may come as numbers; they are used as text.
function textOf(value: unknown): string {
  return typeof value === "number" ? String(value) : textOr(value, "")
}

function mapOf(value: unknown): PermissionMap | null {
  if (!isPlainObject(value)) return null
  return Object.fromEntries(Object.entries(value).map(([code, granted]) => [code, granted === true]))
}

export function readTeam(workspace: unknown): Team {
  const team = asRecord(asRecord(workspace).team)
  return {
    members: recordsOf(team.members).map((m) => ({
      id: textOf(m.id),
      email: textOf(m.email),
      display_name: textOf(m.display_name),
      role: textOf(m.role),
      role_label: textOf(m.role_label),
      email_verified: Boolean(m.email_verified),
      permissions: mapOf(m.permissions),
      mutable: Boolean(m.mutable),
      is_owner: Boolean(m.is_owner),
    })),
    invites: recordsOf(team.invites).map((i) => ({
      id: textOf(i.id),
      email: textOf(i.email),
      invited_at: textOf(i.invited_at),
      role: textOf(i.role),
      role_label: textOf(i.role_label),
      pending: Boolean(i.pending),
      permissions: mapOf(i.permissions),
      token: textOf(i.token),
    })),
    approvals: recordsOf(team.approvals).map((a) => ({
      id: textOf(a.id),
      action_type: textOf(a.action_type),
      status: textOf(a.status),
      required_role: textOf(a.required_role),
      requested_by_email: textOf(a.requested_by_email),
      approved_by_email: textOf(a.approved_by_email),
      created_at: textOf(a.created_at),
      subject_type: textOf(a.subject_type),
      subject_key: textOf(a.subject_key),
      approval_note: textOf(a.approval_note),
    })),
    activity_by_teammate: recordsOf(team.activity_by_teammate).map((e) => ({
      actor_email: textOf(e.actor_email),
      actor_role: textOf(e.actor_role),
      event_count: countOf(e.event_count),
      last_seen_at: textOf(e.last_seen_at),
    })),
    activity: recordsOf(team.activity).map((e) => ({
      id: textOf(e.id),
      summary: textOf(e.summary),
      action: textOf(e.action),
      category: textOf(e.category),
      actor_email: textOf(e.actor_email),
      actor_role: textOf(e.actor_role),
      created_at: textOf(e.created_at),
      subject_type: textOf(e.subject_type),
      subject_key: textOf(e.subject_key),
    })),
    role_options: recordsOf(team.role_options).map((o) => ({ code: textOf(o.code), permissions: mapOf(o.permissions) ?? {} })),
  }
}

// ---- access -------------------------------------------------------------------------------------

export function canManageMembers(app: AppAccess | undefined): boolean {
  return hasPermission(app, "manage_members") || app?.can_manage_members === true || app?.is_owner === true
}

export function canApprove(app: AppAccess | undefined): boolean {
  return hasPermission(app, "approve_destructive_actions") || app?.can_admin === true || app?.is_owner === true
}

// ---- header and rows ----------------------------------------------------------------------------

export function pendingApprovalCount(approvals: readonly ApprovalRecord[]): number {
  return approvals.filter((approval) => approval.status === "pending").length
}

export function isDestructive(actionType: string): boolean {
  return (destructiveActionCodes as readonly string[]).includes(actionType)
}

// The note field shows what was typed here, else the stored note; only the typed text is sent.
export function shownNote(notes: Readonly<Record<string, string>>, approval: ApprovalRecord): string {
  return Object.hasOwn(notes, approval.id) ? notes[approval.id] : approval.approval_note
}

export function sentNote(notes: Readonly<Record<string, string>>, approvalId: string): string {
  return notes[approvalId] ?? ""
}

// ---- invite form --------------------------------------------------------------------------------

export interface InviteForm {
  email: string
  role: string
  permissions: PermissionMap
}

export function inviteDefaults(team: Pick<Team, "role_options"> | null | undefined): InviteForm {
  return { email: "", role: "viewer", permissions: rolePresetPermissions(team, "viewer") }
}

// Choosing a role replaces the whole map with that role's preset; ticks made before are dropped.
export function withRole(form: InviteForm, team: Pick<Team, "role_options">, role: string): InviteForm {
  return { ...form, role, permissions: rolePresetPermissions(team, role) }
}

// Flips one code; a code missing from the map counts as off.
export function togglePermission(form: InviteForm, code: string): InviteForm {
  return { ...form, permissions: { ...form.permissions, [code]: form.permissions[code] !== true } }
}

const EMAIL_PATTERN = /^[^\s@]+@[^\s@]+\.[^\s@]+$/

// An empty address is sent as it is and left for the service to answer.
export function isEmailText(text: string): boolean {
  const trimmed = text.trim()
  return trimmed === "" || EMAIL_PATTERN.test(trimmed)
}

export function inviteBody(form: InviteForm): { email: string; role: string; permissions: PermissionMap } {
  return { email: form.email.trim(), role: form.role, permissions: { ...form.permissions } }
}

// A fingerprint of the presets: the invite form is reset only when these really change, so a
// reload after an unrelated action keeps a half-typed invite.
export function presetsFingerprint(team: Pick<Team, "role_options">): string {
  return JSON.stringify(team.role_options.map((option) => [option.code, Object.entries(option.permissions)]))
}

// ---- outcomes -----------------------------------------------------------------------------------

export function memberRoleSuccess(body: unknown): string {
  return (body as { deferred?: unknown } | null)?.deferred === true ? "Role change queued for approval." : "Member role updated."
}

export function memberRemovalSuccess(body: unknown): string {
  return (body as { deferred?: unknown } | null)?.deferred === true ? "Removal queued for approval." : "Member removed."
}
