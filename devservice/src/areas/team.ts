// Teammates of an app: invites and accepting them, role changes and removals (queued for approval when
// the person asking may not approve), and the workspace-ops record's `team` member with the activity log.
import { can, newestLogs, recordLog, requirePermission } from "../access.ts"
import { appRoute, userRoute, type AppCall, type Area, type UserCall } from "../area.ts"
import { badRequest, conflict, forbidden, notFound } from "../http.ts"
import {
  cleanPermissionMap, isTeamRole, roleLabel, roleOptions, rolePreset, teamRoles, type PermissionMap, type TeamRole,
} from "../permissions.ts"
import { newId, newToken } from "../security.ts"
import type { MemberRecord } from "../store.ts"
import { EMAIL_PATTERN, normalEmail, text, type Json } from "../values.ts"
import { actorOf, approvalRoutes, approvalView, needsApproval, onApprove, queueForApproval, type ApprovalRequest } from "./approvals.ts"

export interface InviteRecord {
  id: string
  email: string
  role: TeamRole
  permissions: PermissionMap
  // Handed to the invitee by mail; the invite's managers may copy it again.
  token: string
  invited_at: string
  invited_by_email: string
  accepted_at: string | null
}

export interface TeamData {
  invites: InviteRecord[]
  approvals: ApprovalRequest[]
}

const MANAGE_REFUSED = "Only admins and owners can invite or edit teammates."

function readRole(value: unknown): TeamRole {
  if (!isTeamRole(value)) throw badRequest(`Role must be one of ${teamRoles.join(", ")}.`)
  return value
}

// ---- invites ------------------------------------------------------------------------------------

function invite(call: AppCall): Json {
  const { store, app, body, access, user } = call
  requirePermission(call, "manage_members", MANAGE_REFUSED)
  const email = normalEmail(body.email)
  if (!email) throw badRequest("Enter the teammate's email address.")
  if (!EMAIL_PATTERN.test(email) || email.length > 200) throw badRequest("Enter a valid email address.")
  const role = readRole(body.role)
  const permissions = cleanPermissionMap(body.permissions, rolePreset(role))
  // Nobody but the owner hands out a permission they do not hold themselves.
  if (!access.isOwner && Object.keys(permissions).some((code) => permissions[code] && access.permissions[code] !== true)) {
    throw forbidden("You can only grant permissions you hold yourself.")
  }
  const person = store.accountByEmail(email)
  if (person?.id === app.owner_id) throw conflict("That account owns the app.")
  if (person && app.members.some((m) => m.account_id === person.id)) throw conflict(`${email} is already on this team.`)
  if (app.team.invites.some((i) => i.email === email && !i.accepted_at)) throw conflict(`${email} already has a pending invite.`)
  const record: InviteRecord = {
    id: newId("inv_"), email, role, permissions, token: newToken("inv_"), invited_at: store.stamp(), invited_by_email: user.email,
    accepted_at: null,
  }
  app.team.invites.push(record)
  store.send(
    email, "team_invite", `You are invited to ${app.name}`,
    `${user.email} invited you to ${app.name} as ${roleLabel(role)}. Sign in with this address and accept the invite with the token ${record.token}.`,
  )
  recordLog(call, { event: "member_invite", category: "team", summary: `Invited ${email} as ${roleLabel(role)}`, subject_type: "invite", subject_key: email })
  return { message: `Invited ${email} as ${roleLabel(role)}.`, invite: inviteView(record, true) }
}

function inviteOf(call: AppCall): InviteRecord {
  const record = call.app.team.invites.find((i) => i.id === call.params.inviteId)
  if (!record) throw notFound("Invite not found.")
  return record
}

function changeInviteRole(call: AppCall): Json {
  requirePermission(call, "manage_members", MANAGE_REFUSED)
  const record = inviteOf(call)
  if (record.accepted_at) throw conflict("This invite was already accepted; change the member's role instead.")
  const role = readRole(call.body.role)
  record.role = role
  record.permissions = rolePreset(role)
  recordLog(call, {
    event: "invite_role_change", category: "team", summary: `Invite for ${record.email} now as ${roleLabel(role)}`,
    subject_type: "invite", subject_key: record.email,
  })
  return { message: `Invite for ${record.email} now gives ${roleLabel(role)}.` }
}

function removeInvite(call: AppCall): Json {
  requirePermission(call, "manage_members", MANAGE_REFUSED)
  const record = inviteOf(call)
  call.app.team.invites = call.app.team.invites.filter((i) => i !== record)
  recordLog(call, { event: "invite_remove", category: "team", summary: `Removed the invite for ${record.email}`, subject_type: "invite", subject_key: record.email })
  return { message: `Invite for ${record.email} removed.` }
}

// The signed-in account whose verified address the invite names joins the team with the invite's access.
function acceptInvite(call: UserCall): Json {
  const { store, user, body } = call
  const token = text(body.token)
  if (!token) throw badRequest("Enter the invite token from your email.")
  const found = store.apps.flatMap((app) => app.team.invites.map((record) => ({ app, record }))).find((x) => x.record.token === token)
  if (!found || found.record.email !== user.email) throw notFound("No invite with that token is waiting for this account.")
  const { app, record } = found
  if (record.accepted_at) throw conflict("This invite was already accepted.")
  if (!user.email_verified) throw forbidden("Verify your email address before accepting an invite.")
  if (app.owner_id === user.id) throw conflict("You own this app.")
  if (!app.members.some((m) => m.account_id === user.id)) {
    app.members.push({ id: newId("mem_"), account_id: user.id, role: record.role, permissions: { ...record.permissions }, added_at: store.stamp() })
  }
  record.accepted_at = store.stamp()
  const member = app.members.find((m) => m.account_id === user.id)!
  recordLog({ store, app, user, ip: call.ip, access: { role: member.role, source: "team", isOwner: false, permissions: member.permissions } }, {
    event: "member_join", category: "team", summary: `${user.email} joined as ${roleLabel(member.role)}`, subject_type: "member", subject_key: user.email,
  })
  return { message: `You joined ${app.name} as ${roleLabel(member.role)}.`, app_id: app.id }
}

// ---- members ------------------------------------------------------------------------------------

function memberOf(call: AppCall): { member: MemberRecord; email: string } {
  const { app, params, user, store } = call
  if (params.memberId === app.owner_id) throw forbidden("Owner access stays fixed for this workspace.")
  const member = app.members.find((m) => m.id === params.memberId)
  if (!member) throw notFound("Member not found.")
  if (member.account_id === user.id) throw forbidden("You cannot change your own access; ask the owner or another admin.")
  return { member, email: store.accountById(member.account_id)?.email ?? member.account_id }
}

// Changes touching an admin are the owner's to approve.
function requiredRole(...roles: string[]): "owner" | "admin" {
  return roles.includes("admin") ? "owner" : "admin"
}

function changeMemberRole(call: AppCall): Json {
  requirePermission(call, "manage_members", MANAGE_REFUSED)
  const { member, email } = memberOf(call)
  const role = readRole(call.body.role)
  if (role === member.role) throw badRequest(`${email} already has the role ${roleLabel(role)}.`)
  if (needsApproval(actorOf(call))) {
    return queueForApproval(call, {
      action_type: "member_role_change", required_role: requiredRole(member.role, role), subject_type: "member",
      subject_key: `${email} → ${roleLabel(role)}`, payload: { member_id: member.id, role },
    }, `Changing ${email} to ${roleLabel(role)} is waiting for approval.`)
  }
  return { message: applyRoleChange(call, member.id, role), deferred: false }
}

function applyRoleChange(call: AppCall, memberId: string, role: TeamRole): string {
  const member = call.app.members.find((m) => m.id === memberId)
  if (!member) throw conflict("That person is no longer on this team.")
  const email = call.store.accountById(member.account_id)?.email ?? member.account_id
  member.role = role
  member.permissions = rolePreset(role)
  recordLog(call, { event: "member_role_change", category: "team", summary: `Changed ${email} to ${roleLabel(role)}`, subject_type: "member", subject_key: email })
  return `${email} is now ${roleLabel(role)}.`
}

function removeMember(call: AppCall): Json {
  requirePermission(call, "manage_members", MANAGE_REFUSED)
  const { member, email } = memberOf(call)
  if (needsApproval(actorOf(call))) {
    return queueForApproval(call, {
      action_type: "member_remove", required_role: requiredRole(member.role), subject_type: "member", subject_key: email,
      payload: { member_id: member.id },
    }, `Removing ${email} is waiting for approval.`)
  }
  return { message: applyRemoval(call, member.id), deferred: false }
}

function applyRemoval(call: AppCall, memberId: string): string {
  const member = call.app.members.find((m) => m.id === memberId)
  if (!member) throw conflict("That person is no longer on this team.")
  const email = call.store.accountById(member.account_id)?.email ?? member.account_id
  call.app.members = call.app.members.filter((m) => m !== member)
  recordLog(call, { event: "member_remove", category: "team", summary: `Removed ${email}`, subject_type: "member", subject_key: email })
  return `${email} was removed from the team.`
}

onApprove("member_role_change", (call, request) => applyRoleChange(call, String(request.payload?.member_id), readRole(request.payload?.role)))
onApprove("member_remove", (call, request) => applyRemoval(call, String(request.payload?.member_id)))

// ---- the workspace-ops member -------------------------------------------------------------------

function inviteView(record: InviteRecord, withToken: boolean): Json {
  return {
    id: record.id,
    email: record.email,
    invited_at: record.invited_at,
    role: record.role,
    role_label: roleLabel(record.role),
    pending: !record.accepted_at,
    accepted_at: record.accepted_at,
    permissions: { ...record.permissions },
    // The token lets its holder join: only people who manage the team see it.
    token: withToken && !record.accepted_at ? record.token ?? "" : "",
  }
}

function teamSummary({ store, user, app, access }: AppCall): Json {
  const canManageMembers = can(access, "manage_members")
  const owner = store.accountById(app.owner_id)
  const ownerRow = owner && {
    id: owner.id, email: owner.email, display_name: owner.display_name, role: "owner", role_label: "Owner",
    email_verified: owner.email_verified, permissions: rolePreset("owner"), mutable: false, is_owner: true,
  }
  const memberRows = app.members.map((m) => {
    const person = store.accountById(m.account_id)
    return {
      id: m.id, email: person?.email ?? "", display_name: person?.display_name ?? "", role: m.role,
      role_label: roleLabel(m.role), email_verified: person?.email_verified ?? false, permissions: { ...m.permissions },
      mutable: canManageMembers && m.account_id !== user.id, is_owner: false,
    }
  })
  const activity = newestLogs(app, 50)
  const byActor = new Map<string, { actor_email: string; actor_role: string; event_count: number; last_seen_at: string }>()
  for (const log of activity) {
    if (!log.actor_email) continue
    const entry = byActor.get(log.actor_email)
    if (entry) entry.event_count += 1
    else byActor.set(log.actor_email, { actor_email: log.actor_email, actor_role: log.actor_role, event_count: 1, last_seen_at: log.created_at })
  }
  return {
    members: ownerRow ? [ownerRow, ...memberRows] : memberRows,
    invites: app.team.invites.map((record) => inviteView(record, canManageMembers)),
    // Newest first, so what waits for a decision is on top.
    approvals: [...app.team.approvals].reverse().map(approvalView),
    activity_by_teammate: [...byActor.values()],
    activity: activity.map((l) => ({
      id: l.id, summary: l.summary, action: l.event, category: l.category, actor_email: l.actor_email,
      actor_role: l.actor_role, created_at: l.created_at, subject_type: l.subject_type, subject_key: l.subject_key,
    })),
    role_options: roleOptions(),
  }
}

// Seeds give invites and approval requests by e-mail and role; the rest takes its default.
function seedTeam(fixture: { invites?: Partial<InviteRecord>[]; approvals?: Partial<ApprovalRequest>[] } | undefined, created: string): TeamData {
  const invites = (fixture?.invites ?? []).map((raw): InviteRecord => {
    const role = isTeamRole(raw.role) ? raw.role : "viewer"
    return {
      id: raw.id ?? newId("inv_"), email: normalEmail(raw.email), role, permissions: cleanPermissionMap(raw.permissions, rolePreset(role)),
      token: raw.token ?? newToken("inv_"), invited_at: raw.invited_at ?? created, invited_by_email: raw.invited_by_email ?? "",
      accepted_at: raw.accepted_at ?? null,
    }
  })
  const approvals = (fixture?.approvals ?? []).map((raw) => ({
    id: raw.id ?? newId("apr_"), action_type: raw.action_type ?? "member_remove", status: raw.status ?? "pending",
    required_role: raw.required_role ?? "admin", requested_by_id: raw.requested_by_id ?? "",
    requested_by_email: raw.requested_by_email ?? "", approved_by_email: raw.approved_by_email ?? "",
    created_at: raw.created_at ?? created, decided_at: raw.decided_at ?? "", subject_type: raw.subject_type ?? "",
    subject_key: raw.subject_key ?? "", approval_note: raw.approval_note ?? "", payload: raw.payload ?? {},
  }) as ApprovalRequest)
  return { invites, approvals }
}

export const teamArea: Area = {
  name: "team",
  routes: [
    appRoute("POST", "/apps/:id/members", invite),
    appRoute("POST", "/apps/:id/members/:memberId/role", changeMemberRole),
    appRoute("POST", "/apps/:id/members/:memberId/remove", removeMember),
    appRoute("POST", "/apps/:id/team/invites/:inviteId/role", changeInviteRole),
    appRoute("POST", "/apps/:id/team/invites/:inviteId/remove", removeInvite),
    userRoute("POST", "/team/invites/accept", acceptInvite),
    ...approvalRoutes,
  ],
  blankApp: () => ({ team: { invites: [], approvals: [] } }),
  seedApp(app, fixture, created) {
    app.team = seedTeam(fixture.team, created)
  },
  summary: {
    member: "team",
    permission: ["view_team", "manage_members", "approve_destructive_actions"],
    build: teamSummary,
  },
}
