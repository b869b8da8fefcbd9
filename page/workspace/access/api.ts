// Requests of the Access tab. The tab loads nothing itself: it shows the workspace-ops record and
// asks for it again after each change.
import { apiRequest, appPath, pathSegment } from "../../foundation/api"
import { asRecord, readReply, type ServiceReply } from "../../foundation/records"
import type { InviteForm } from "./model"
import { inviteBody } from "./model"

// The answer of a change the service may queue for approval instead of applying.
export interface DeferrableReply extends ServiceReply {
  deferred: boolean
}

function readDeferrable(body: unknown): DeferrableReply {
  return { ...readReply(body), deferred: asRecord(body).deferred === true }
}

const post = (token: string, path: string, body?: unknown) => apiRequest(path, { method: "POST", token, body })

export async function inviteTeammate(token: string, appId: string, form: InviteForm): Promise<ServiceReply> {
  return readReply(await post(token, appPath(appId, "members"), inviteBody(form)))
}

export async function changeMemberRole(token: string, appId: string, memberId: string, role: string): Promise<DeferrableReply> {
  return readDeferrable(await post(token, appPath(appId, "members", pathSegment(memberId), "role"), { role }))
}

export async function removeMember(token: string, appId: string, memberId: string): Promise<DeferrableReply> {
  return readDeferrable(await post(token, appPath(appId, "members", pathSegment(memberId), "remove")))
}

export async function changeInviteRole(token: string, appId: string, inviteId: string, role: string): Promise<ServiceReply> {
  return readReply(await post(token, appPath(appId, "team", "invites", pathSegment(inviteId), "role"), { role }))
}

export async function removeInvite(token: string, appId: string, inviteId: string): Promise<ServiceReply> {
  return readReply(await post(token, appPath(appId, "team", "invites", pathSegment(inviteId), "remove")))
}

export async function reviewApproval(
  token: string,
  appId: string,
  approvalId: string,
  decision: "approve" | "reject",
  note: string,
): Promise<ServiceReply> {
  return readReply(await post(token, appPath(appId, "team", "approvals", pathSegment(approvalId), decision), { note }))
}
