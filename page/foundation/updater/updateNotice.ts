// The host's launch check found a newer version. Listening starts when this module loads, before
// the page's first call to the host (the host holds its finding until that call), and the last
// finding is kept for whoever subscribes later.
import { listenHost } from "../host"
import { isPlainObject } from "../records"

let available: string | null = null
const subscribers = new Set<(version: string) => void>()

listenHost("desktop-update-available", (payload) => {
  const version = isPlainObject(payload) && typeof payload.version === "string" ? payload.version.trim() : ""
  if (!version) return
  available = version
  for (const subscriber of Array.from(subscribers)) subscriber(version)
})

// Calls `subscriber` with the newer version now (when one was announced) and at each announcement.
export function onUpdateAvailable(subscriber: (version: string) => void): () => void {
  subscribers.add(subscriber)
  if (available) subscriber(available)
  return () => subscribers.delete(subscriber)
}
