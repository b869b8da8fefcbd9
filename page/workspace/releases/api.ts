// Requests of the Releases tab, one function per endpoint.
import { apiRequest, appPath, pathSegment } from "../../foundation/api"
import { readReply, type ServiceReply } from "../../foundation/records"

export async function saveChannel(token: string, appId: string, body: Record<string, unknown>): Promise<ServiceReply> {
  return readReply(await apiRequest(appPath(appId, "releases"), { method: "POST", token, body }))
}

export async function rollbackRelease(token: string, appId: string, historyId: string): Promise<ServiceReply> {
  return readReply(await apiRequest(appPath(appId, "releases", pathSegment(historyId), "rollback"), { method: "POST", token }))
}
