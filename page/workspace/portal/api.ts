// Requests of the Portal tab, one function per endpoint.
import { apiRequest, appPath, pathSegment } from "../../foundation/api"
import { readReply, type ServiceReply } from "../../foundation/records"

export async function savePortal(token: string, appId: string, body: Record<string, unknown>): Promise<ServiceReply> {
  return readReply(await apiRequest(appPath(appId, "portal"), { method: "POST", token, body }))
}

export async function replyToTicket(token: string, appId: string, ticketId: string, text: string): Promise<ServiceReply> {
  return readReply(await apiRequest(appPath(appId, "support", pathSegment(ticketId), "reply"), { method: "POST", token, body: { body: text } }))
}

export async function setTicketStatus(token: string, appId: string, ticketId: string, status: string): Promise<ServiceReply> {
  return readReply(await apiRequest(appPath(appId, "support", pathSegment(ticketId), "status"), { method: "POST", token, body: { status } }))
}
