// Requests of the apps view and the workspace-operations panel, one function per endpoint, each
// answering with a typed record.
import { apiRequest, appPath, pathSegment } from "../../foundation/api"
import { asRecord, isPlainObject, readReply, type ServiceReply } from "../../foundation/records"
import type { WorkspaceOps } from "../../foundation/views"
import type { GenerateBody, KeyAction } from "./keys"
import { detailFrom, keysFrom, type AppDetail, type KeyRecord } from "./model"

export async function getApp(token: string, appId: string): Promise<AppDetail> {
  return detailFrom(await apiRequest(appPath(appId), { token }))
}

export async function listKeys(token: string, appId: string): Promise<KeyRecord[]> {
  return keysFrom(await apiRequest(appPath(appId, "keys"), { token }))
}

// The apps view only needs to know that the integrations record loaded; its content belongs to the bots view.
export async function getIntegrations(token: string, appId: string): Promise<Record<string, unknown>> {
  return asRecord(await apiRequest(appPath(appId, "integrations"), { token }))
}

export interface CreatedApp extends ServiceReply {
  // The new app's id, or null when the service sent none.
  appId: string | null
}

export async function createApp(token: string, body: { name: string; use_case: string }): Promise<CreatedApp> {
  const reply = await apiRequest("/apps", { method: "POST", token, body })
  const id = asRecord(asRecord(reply).app).id
  return { ...readReply(reply), appId: id === undefined || id === null || id === "" ? null : String(id) }
}

export interface GeneratedKeys extends ServiceReply {
  generated: unknown[]
}

export async function generateKeys(token: string, appId: string, body: GenerateBody): Promise<GeneratedKeys> {
  const reply = await apiRequest(appPath(appId, "keys", "generate"), { method: "POST", token, body })
  const generated = asRecord(reply).generated
  return { ...readReply(reply), generated: Array.isArray(generated) ? generated : [] }
}

export async function runKeyAction(token: string, appId: string, keyId: string | number, action: KeyAction): Promise<ServiceReply> {
  return readReply(await apiRequest(appPath(appId, "keys", pathSegment(keyId), action), { method: "POST", token }))
}

export async function getWorkspaceOps(token: string, appId: string): Promise<WorkspaceOps> {
  const body = await apiRequest(appPath(appId, "workspace-ops"), { token })
  return isPlainObject(body) ? (body as WorkspaceOps) : {}
}
