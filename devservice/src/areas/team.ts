// Teammates, invites, approval requests and the activity log: the workspace-ops record's `team` member.
import { can, newestLogs } from "../access.ts"
import type { AppCall, Area } from "../area.ts"
import { roleLabel, roleOptions, rolePreset } from "../permissions.ts"
import type { Json } from "../values.ts"

export interface TeamData {
  invites: Json[]
  approvals: Json[]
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
    invites: structuredClone(app.team.invites),
    approvals: structuredClone(app.team.approvals),
    activity_by_teammate: [...byActor.values()],
    activity: activity.map((l) => ({
      id: l.id, summary: l.summary, action: l.event, category: l.category, actor_email: l.actor_email,
      actor_role: l.actor_role, created_at: l.created_at, subject_type: l.subject_type, subject_key: l.subject_key,
    })),
    role_options: roleOptions(),
  }
}

export const teamArea: Area = {
  name: "team",
  blankApp: () => ({ team: { invites: [], approvals: [] } }),
  seedApp(app, fixture) {
    app.team = { ...app.team, ...fixture.team }
  },
  summary: {
    member: "team",
    permission: ["view_team", "manage_members", "approve_destructive_actions"],
    build: teamSummary,
  },
}
