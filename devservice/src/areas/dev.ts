// Development-only endpoints under /__dev (loopback callers only): the mailbox, sharing an app as if
// an invite had been accepted, and the fault switches.
import { accessTo, recordLog } from "../access.ts"
import { publicRoute, type Area, type Call } from "../area.ts"
import { badRequest, conflict, notFound } from "../http.ts"
import { cleanPermissionMap, isTeamRole, roleLabel, rolePreset, teamRoles } from "../permissions.ts"
import { newId } from "../security.ts"
import { normalEmail, text, type Json } from "../values.ts"

// Gives another account a role on an app, as if the owner had invited them and they accepted.
function share({ store, body, ip }: Call): Json {
  const app = store.apps.find((a) => a.id === text(body.app_id))
  if (!app) throw notFound("App not found.")
  const person = store.accountByEmail(normalEmail(body.email))
  if (!person) throw notFound("No account uses that email.")
  if (!isTeamRole(body.role)) throw badRequest(`Role must be one of ${teamRoles.join(", ")}.`)
  if (person.id === app.owner_id) throw conflict("That account owns the app.")
  const role = body.role
  const permissions = cleanPermissionMap(body.permissions, rolePreset(role))
  let member = app.members.find((m) => m.account_id === person.id)
  if (member) Object.assign(member, { role, permissions })
  else {
    member = { id: newId("mem_"), account_id: person.id, role, permissions, added_at: store.stamp() }
    app.members.push(member)
  }
  const owner = store.accountById(app.owner_id)!
  recordLog({ store, app, user: owner, access: accessTo(app, owner)!, ip }, {
    event: "member_add", category: "team", summary: `Shared with ${person.email} as ${roleLabel(role)}`,
    subject_type: "member", subject_key: person.email,
  })
  return { message: `Shared ${app.name} with ${person.email} as ${roleLabel(role)}.`, member: { ...member } }
}

function setFaults({ body, faults }: Call): Json {
  const slow = body.slow_ms ?? faults.slowMs
  const fail = body.fail ?? faults.fail
  if (typeof slow !== "number" || !Number.isInteger(slow) || slow < 0 || slow > 120_000) {
    throw badRequest("slow_ms must be a whole number of milliseconds from 0 to 120000.")
  }
  if (typeof fail !== "string") throw badRequest('fail must be an API path prefix ("/" for every call) or empty.')
  faults.slowMs = slow
  faults.fail = fail
  return { message: "Fault switches updated.", slow_ms: slow, fail }
}

export const devArea: Area = {
  name: "dev",
  devRoutes: [
    publicRoute("GET", "/mailbox", ({ store, query }) => ({ messages: store.mailbox(query.get("email")) })),
    publicRoute("POST", "/share", share),
    publicRoute("GET", "/faults", ({ faults }) => ({ slow_ms: faults.slowMs, fail: faults.fail })),
    publicRoute("POST", "/faults", setFaults),
  ],
}
