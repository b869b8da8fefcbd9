// Requests of the Features tab, one function per endpoint, each answering with a typed record.
import { apiRequest, appPath, pathSegment } from "../../foundation/api"
import { readReply, type ServiceReply } from "../../foundation/records"
import { readKeyEntitlements, type KeyEntitlements } from "./model"

export async function getKeyEntitlements(token: string, appId: string, keyId: string): Promise<KeyEntitlements> {
  return readKeyEntitlements(await apiRequest(appPath(appId, "keys", pathSegment(keyId), "entitlements"), { token }))
}

export async function saveFlag(token: string, appId: string, body: Record<string, unknown>): Promise<ServiceReply> {
  return readReply(await apiRequest(appPath(appId, "feature-flags"), { method: "POST", token, body }))
}

export async function deleteFlag(token: string, appId: string, flagId: string): Promise<ServiceReply> {
  return readReply(await apiRequest(appPath(appId, "feature-flags", pathSegment(flagId), "delete"), { method: "POST", token }))
}

export async function saveEntitlement(token: string, appId: string, keyId: string, body: Record<string, unknown>): Promise<ServiceReply> {
  return readReply(await apiRequest(appPath(appId, "keys", pathSegment(keyId), "entitlements"), { method: "POST", token, body }))
}

// The path names the entitlement alone, without its key.
export async function deleteEntitlement(token: string, appId: string, entitlementId: string): Promise<ServiceReply> {
  return readReply(await apiRequest(appPath(appId, "entitlements", pathSegment(entitlementId), "delete"), { method: "POST", token }))
}
