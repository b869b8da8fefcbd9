// Requests of the bots view, one function per endpoint, each answering with a read record.
import { apiRequest, appPath } from "../../foundation/api"
import { readReply, type ServiceReply } from "../../foundation/records"
import { integrationsFrom, type AlertFields, type ChannelChoice, type ChannelSettings, type IntegrationsRecord } from "./model"

export async function getIntegrations(token: string, appId: string): Promise<IntegrationsRecord> {
  return integrationsFrom(await apiRequest(appPath(appId, "integrations"), { token }))
}

export interface SavedIntegrations extends ServiceReply {
  record: IntegrationsRecord
}

export async function saveIntegrations(token: string, appId: string, body: ChannelSettings): Promise<SavedIntegrations> {
  const reply = await apiRequest(appPath(appId, "integrations"), { method: "POST", token, body })
  return { ...readReply(reply), record: integrationsFrom(reply) }
}

// The whole answer: the notice reads its `message` and the names of its `channels`.
export async function sendTest(token: string, appId: string, body: { channel: ChannelChoice; title: string; message: string }): Promise<unknown> {
  return apiRequest(appPath(appId, "integrations", "test"), { method: "POST", token, body })
}

export interface AlertBody extends Omit<AlertFields, "metadata"> {
  metadata: Record<string, unknown>
}

export async function sendAlert(token: string, appId: string, body: AlertBody): Promise<ServiceReply> {
  return readReply(await apiRequest(appPath(appId, "integrations", "notify"), { method: "POST", token, body }))
}
