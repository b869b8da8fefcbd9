// Licence keys of an app: the list, generation and the actions on one key.
import { can, recordLog, requirePermission } from "../access.ts"
import { appRoute, type AppCall, type Area } from "../area.ts"
import { badRequest, conflict, notFound } from "../http.ts"
import { licenseKeyText, newId } from "../security.ts"
import { isWholeIn, stamp, text, type Json } from "../values.ts"
import { actorOf, needsApproval, onApprove, queueForApproval, type DestructiveAction } from "./approvals.ts"

export interface KeyRecord {
  id: string
  key: string
  note: string
  revoked: boolean
  paused: boolean
  first_hwid: string | null
  first_ip: string | null
  max_activations: number
  duration_days: number | null
  expires_at: string | null
  created_at: string
}

const keyActions = ["revoke", "pause", "resume", "reset-hwid", "reset-ip"] as const
type KeyAction = (typeof keyActions)[number]

export function keyStats(keys: KeyRecord[]): Json {
  return {
    total: keys.length,
    active: keys.filter((k) => !k.revoked && !k.paused).length,
    paused: keys.filter((k) => k.paused && !k.revoked).length,
    revoked: keys.filter((k) => k.revoked).length,
  }
}

// Without view_keys the list is empty rather than refused: the page loads it with the app detail
// and would otherwise fail to open the app at all for, say, a billing-only teammate.
function listKeys({ app, access }: AppCall): Json {
  if (!can(access, "view_keys")) return { keys: [], hidden: true }
  return { keys: [...app.keys].reverse().map((k) => ({ ...k, status: k.revoked ? "revoked" : k.paused ? "paused" : "active" })) }
}

function generateKeys(call: AppCall): Json {
  const { store, app, body } = call
  requirePermission(call, "generate_keys", "Your role cannot generate keys for this app.")
  if (!isWholeIn(body.qty, 1, 200)) throw badRequest("Quantity must be a whole number from 1 to 200.")
  const duration = body.duration_days ?? null
  if (duration !== null && !isWholeIn(duration, 1, 3650)) {
    throw badRequest("Duration must be a whole number of days from 1 to 3650, or empty for keys that never expire.")
  }
  if (!isWholeIn(body.max_activations, 1, 50)) throw badRequest("Max activations must be a whole number from 1 to 50.")
  if (body.note !== undefined && body.note !== null && typeof body.note !== "string") throw badRequest("Note must be text.")
  const note = text(body.note)
  if (note.length > 200) throw badRequest("Note must be at most 200 characters.")
  const prefix = text(body.prefix).toUpperCase() || app.key_prefix
  if (!/^[A-Z0-9]{1,12}$/.test(prefix)) throw badRequest("Prefix may hold only letters and digits, at most 12.")
  const now = store.now()
  const created: KeyRecord[] = []
  for (let i = 0; i < body.qty; i++) {
    created.push({
      id: newId("key_"),
      key: licenseKeyText(prefix),
      note,
      revoked: false,
      paused: false,
      first_hwid: null,
      first_ip: null,
      max_activations: body.max_activations,
      duration_days: duration,
      expires_at: duration === null ? null : stamp(now + duration * 86_400_000),
      created_at: stamp(now),
    })
  }
  app.keys.push(...created)
  const count = created.length
  recordLog(call, {
    event: "key_generate", category: "keys", summary: `Generated ${count} key${count === 1 ? "" : "s"}`,
    subject_type: "key", subject_key: created[0].key,
  })
  return {
    message: `Generated ${count} key${count === 1 ? "" : "s"}.`,
    generated: created.map((k) => k.key),
  }
}

// Changes the key and answers with what was done; refusals leave the key as it was.
function changeKey(call: AppCall, key: KeyRecord, action: KeyAction): string {
  let message: string
  switch (action) {
    case "revoke":
      if (key.revoked) throw conflict("This key is already revoked.")
      key.revoked = true
      key.paused = false
      message = "Key revoked."
      break
    case "pause":
      if (key.revoked) throw conflict("A revoked key cannot be paused.")
      if (key.paused) throw conflict("This key is already paused.")
      key.paused = true
      message = "Key paused."
      break
    case "resume":
      if (key.revoked) throw conflict("A revoked key cannot be resumed.")
      if (!key.paused) throw conflict("This key is not paused.")
      key.paused = false
      message = "Key resumed."
      break
    case "reset-hwid":
      key.first_hwid = null
      message = "Hardware binding reset."
      break
    case "reset-ip":
      if (call.app.use_case !== "website") throw badRequest("IP binding applies only to website apps.")
      key.first_ip = null
      message = "IP binding reset."
      break
  }
  recordLog(call, {
    event: `key_${action.replace("-", "_")}`, category: "keys", summary: message.replace(/\.$/, ""),
    subject_type: "key", subject_key: key.key,
  })
  return message
}

// The actions that wait for approval when asked for by someone who may not approve them.
const destructive: Partial<Record<KeyAction, { code: DestructiveAction; queued: string }>> = {
  revoke: { code: "key_revoke", queued: "Revoking this key is waiting for approval." },
  pause: { code: "key_pause", queued: "Pausing this key is waiting for approval." },
  "reset-hwid": { code: "key_reset_hwid", queued: "Resetting this key's hardware binding is waiting for approval." },
  "reset-ip": { code: "key_reset_ip", queued: "Resetting this key's IP binding is waiting for approval." },
}

function keyAction(call: AppCall): Json {
  const { app, params } = call
  const action = params.action
  if (!(keyActions as readonly string[]).includes(action)) throw notFound("Unknown key action.")
  requirePermission(call, "manage_key_actions", "Only admins and owners can change keys after creation.")
  const key = app.keys.find((k) => k.id === params.keyId)
  if (!key) throw notFound("Key not found.")
  const queued = destructive[action as KeyAction]
  if (queued && needsApproval(actorOf(call))) {
    // A change that would be refused now is refused now, not after someone approved it.
    changeKey({ ...call, app: { ...app, logs: [] } }, { ...key }, action as KeyAction)
    return queueForApproval(call, {
      action_type: queued.code, required_role: "admin", subject_type: "key", subject_key: key.key, payload: { key_id: key.id, action },
    }, queued.queued)
  }
  return { message: changeKey(call, key, action as KeyAction) }
}

for (const [action, { code }] of Object.entries(destructive)) {
  onApprove(code, (call, request) => {
    const key = call.app.keys.find((k) => k.id === request.payload?.key_id)
    if (!key) throw conflict("That key no longer exists.")
    return changeKey(call, key, action as KeyAction)
  })
}

export const keysArea: Area = {
  name: "keys",
  routes: [
    appRoute("GET", "/apps/:id/keys", listKeys),
    appRoute("POST", "/apps/:id/keys/generate", generateKeys),
    appRoute("POST", "/apps/:id/keys/:keyId/:action", keyAction),
  ],
  blankApp: () => ({ keys: [] }),
  seedApp(app, fixture, created) {
    app.keys = (fixture.keys ?? []).map((k) => ({
      id: k.id ?? newId("key_"),
      key: k.key ?? licenseKeyText(app.key_prefix),
      note: k.note ?? "",
      revoked: k.revoked ?? false,
      paused: k.paused ?? false,
      first_hwid: k.first_hwid ?? null,
      first_ip: k.first_ip ?? null,
      max_activations: k.max_activations ?? 1,
      duration_days: k.duration_days ?? null,
      expires_at: k.expires_at ?? null,
      created_at: k.created_at ?? created,
    }))
  },
}
