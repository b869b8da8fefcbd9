// The workspace overview request. The overview view reads the record defensively itself.
import { apiRequest } from "../api"

export function getOverview(token: string): Promise<unknown> {
  return apiRequest("/overview", { token })
}
