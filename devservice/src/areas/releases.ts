// Release channels (stable, beta, alpha), their history with rollback, and the check an installed
// client makes: which version it should install, whether it must, honouring the staged rollout and
// the entitlement and cohort gates. The workspace-ops record's `releases` member.
import { recordLog, requirePermission } from "../access.ts"
import { appRoute, publicRoute, type AppCall, type Area, type Call } from "../area.ts"
import { badRequest, notFound, tooManyRequests, unauthorized } from "../http.ts"
import { countAttempt, minutesText, waitFor } from "../limits.ts"
import { digest, newId } from "../security.ts"
import type { AppRecord } from "../store.ts"
import { isWebAddress, isWholeIn, optionalText, text, type Json } from "../values.ts"
import { resolvePreview, rolloutBucket, splitList, type PreviewSubject } from "./features-rules.ts"

export const releaseChannels = ["stable", "beta", "alpha"] as const
export type ReleaseChannelName = (typeof releaseChannels)[number]

export interface ChannelRecord {
  channel: string
  current_version: string
  download_url: string
  min_required_version: string
  rollout_percent: number
  entitlement_filter: string
  cohort_filter: string
  release_notes: string
  manifest: Json
  updated_at: string
}

export interface HistoryRecord extends Omit<ChannelRecord, "current_version" | "updated_at"> {
  id: string
  created_at: string
  version: string
  // "publish" or "rollback"; a rollback names the record it restored.
  action: string
  rolled_back_from: string
  actor_email: string
}

// Keys grouped by name, for the cohort gate ("qa-team", "insiders").
export interface CohortRecord {
  name: string
  key_ids: string[]
}

export interface ReleasesData {
  channels: ChannelRecord[]
  history: HistoryRecord[]
  cohorts: CohortRecord[]
}

// ---- versions -------------------------------------------------------------------------------------

// Dotted numbers ("1.4", "2.4.1", "1.2.3.4"), optionally with a pre-release label ("2.5.0-beta.2").
const VERSION_PATTERN = /^\d{1,9}(?:\.\d{1,9}){1,3}(?:-[0-9A-Za-z][0-9A-Za-z.-]{0,39})?$/

export function isReleaseVersion(value: string): boolean {
  return VERSION_PATTERN.test(value)
}

// Numeric order part by part (missing parts count as 0); a pre-release comes before its release,
// and pre-release labels compare piece by piece, numbers as numbers.
export function compareReleaseVersions(a: string, b: string): number {
  const split = (v: string) => {
    const dash = v.indexOf("-")
    return { core: (dash < 0 ? v : v.slice(0, dash)).split(".").map(Number), pre: dash < 0 ? [] : v.slice(dash + 1).split(".") }
  }
  const x = split(a)
  const y = split(b)
  for (let i = 0; i < Math.max(x.core.length, y.core.length); i++) {
    const diff = (x.core[i] ?? 0) - (y.core[i] ?? 0)
    if (diff !== 0) return Math.sign(diff)
  }
  if (!x.pre.length || !y.pre.length) return (x.pre.length ? 0 : 1) - (y.pre.length ? 0 : 1)
  for (let i = 0; i < Math.min(x.pre.length, y.pre.length); i++) {
    const [p, q] = [x.pre[i], y.pre[i]]
    if (p === q) continue
    const [pn, qn] = [/^\d+$/.test(p), /^\d+$/.test(q)]
    if (pn && qn) return Math.sign(Number(p) - Number(q))
    if (pn !== qn) return pn ? -1 : 1
    return p < q ? -1 : 1
  }
  return Math.sign(x.pre.length - y.pre.length)
}

function versionField(value: unknown, label: string, required: boolean): string {
  if (value !== undefined && value !== null && typeof value !== "string") throw badRequest(`${label} must be text.`)
  const version = text(value)
  if (!version) {
    if (required) throw badRequest(`${label} is required.`)
    return ""
  }
  if (!isReleaseVersion(version)) throw badRequest(`${label} must be a dotted version number like 1.4.0 (got "${version.slice(0, 40)}").`)
  return version
}

// ---- a channel save -------------------------------------------------------------------------------

export function isReleaseChannel(value: unknown): value is ReleaseChannelName {
  return typeof value === "string" && (releaseChannels as readonly string[]).includes(value)
}

// The checked content of a save: what the channel will hold.
export type ChannelFields = Omit<ChannelRecord, "updated_at">

export function channelFields(body: Json): ChannelFields {
  const channel = text(body.channel)
  if (!isReleaseChannel(channel)) throw badRequest(`Channel must be one of ${releaseChannels.join(", ")}.`)
  const current = versionField(body.current_version, "Current version", true)
  const minimum = versionField(body.min_required_version, "Minimum required version", false)
  if (minimum && compareReleaseVersions(minimum, current) > 0) {
    throw badRequest(`Minimum required version ${minimum} cannot be above the current version ${current}.`)
  }
  const rollout = body.rollout_percent ?? 100
  if (!isWholeIn(rollout, 0, 100)) throw badRequest("Rollout percent must be a whole number from 0 to 100.")
  const download = optionalText(body, "download_url", "Download URL", 2000)
  if (download && !isWebAddress(download)) throw badRequest("Download URL must be an http:// or https:// address.")
  const manifest = body.manifest ?? {}
  if (typeof manifest !== "object" || manifest === null || Array.isArray(manifest)) {
    throw badRequest("Release manifest must be a JSON object.")
  }
  return {
    channel,
    current_version: current,
    download_url: download,
    min_required_version: minimum,
    rollout_percent: rollout,
    entitlement_filter: splitList(body.entitlement_filter, "Entitlement filter").join(", "),
    cohort_filter: splitList(body.cohort_filter, "Cohort filter").join(", "),
    release_notes: optionalText(body, "release_notes", "Release notes", 5000),
    manifest: structuredClone(manifest as Json),
  }
}

export function blankChannel(channel: string): ChannelRecord {
  return {
    channel, current_version: "", download_url: "", min_required_version: "", rollout_percent: 100,
    entitlement_filter: "", cohort_filter: "", release_notes: "", manifest: {}, updated_at: "",
  }
}

// The three channels in their order, then any other stored one (older data), each with every member
// present (state files from older versions may lack some).
export function channelList(data: ReleasesData): ChannelRecord[] {
  const named = releaseChannels.map((name) => data.channels.find((c) => c.channel === name) ?? blankChannel(name))
  return [...named, ...data.channels.filter((c) => !isReleaseChannel(c.channel))].map(normalChannel)
}

function snapshotOf(channel: ChannelFields): Omit<HistoryRecord, "id" | "created_at" | "action" | "rolled_back_from" | "actor_email"> {
  const { current_version, ...rest } = structuredClone(channel)
  return { ...rest, version: current_version }
}

// ---- the client's release check -----------------------------------------------------------------

export interface ReleaseSubject {
  key: string
  // Feature codes the key holds (its entitlements, the flags resolved on for it) and its tier.
  features: readonly string[]
  cohorts: readonly string[]
  // Set when the key cannot receive anything ("key revoked").
  blocked?: string
}

export interface ReleaseAnswer {
  channel: string
  latest_version: string
  // The version to install, or null.
  version: string | null
  forced: boolean
  download_url: string
  release_notes: string
  manifest: Json
  min_required_version: string
  bucket: number
  // Why the latest version is not offered, when it is not.
  reasons: string[]
}

// A key's bucket (0–99) for a channel's rollout: the flag rollout's hashing under a name no flag code
// can take (flag codes hold no ":"), so the bucket stays the same across publishes and raising the
// percentage only ever adds keys.
export function releaseBucket(channel: string, key: string): number {
  return rolloutBucket({ code: `release:${channel}`, sticky: true, revision: 1 }, key)
}

const lowered = (list: readonly string[]) => new Set(list.map((item) => item.toLowerCase()))

function listed(filter: string): string[] {
  return filter.split(",").map((item) => item.trim()).filter(Boolean)
}

// What a client on `clientVersion` gets from a channel. The rollout and both gates stage optional
// updates; a client below the minimum required version gets the current version whatever its
// bucket (it cannot keep running otherwise), but never past the entitlement and cohort gates, which
// say who may have the build at all.
export function checkRelease(channel: ChannelRecord, clientVersion: string, subject: ReleaseSubject): ReleaseAnswer {
  const bucket = releaseBucket(channel.channel, subject.key)
  const answer: ReleaseAnswer = {
    channel: channel.channel,
    latest_version: channel.current_version,
    version: null,
    forced: false,
    download_url: "",
    release_notes: "",
    manifest: {},
    min_required_version: channel.min_required_version,
    bucket,
    reasons: [],
  }
  const reasons = answer.reasons
  if (!channel.current_version) reasons.push("no release published")
  else if (compareReleaseVersions(channel.current_version, clientVersion) <= 0) reasons.push("already up to date")
  if (subject.blocked) reasons.push(subject.blocked)
  const entitlements = listed(channel.entitlement_filter)
  const features = lowered(subject.features)
  if (entitlements.length && !entitlements.some((code) => features.has(code.toLowerCase()))) {
    reasons.push(`entitlement not held (${entitlements.join(", ")})`)
  }
  const cohorts = listed(channel.cohort_filter)
  const memberOf = lowered(subject.cohorts)
  if (cohorts.length && !cohorts.some((name) => memberOf.has(name.toLowerCase()))) {
    reasons.push(`not in cohort (${cohorts.join(", ")})`)
  }
  const belowMinimum = channel.min_required_version !== "" && compareReleaseVersions(clientVersion, channel.min_required_version) < 0
  if (bucket >= channel.rollout_percent && !(belowMinimum && reasons.length === 0)) {
    reasons.push(`outside rollout (bucket ${bucket} ≥ ${channel.rollout_percent})`)
  }
  if (reasons.length === 0) {
    answer.version = channel.current_version
    answer.forced = belowMinimum
    answer.download_url = channel.download_url
    answer.release_notes = channel.release_notes
    answer.manifest = structuredClone(channel.manifest)
  }
  return answer
}

// The key's standing, or undefined for a text that is no key of this app.
function subjectOf(app: AppRecord, keyText: string, now: number): ReleaseSubject | undefined {
  const key = app.keys.find((k) => k.key === keyText)
  if (!key) return undefined
  const customer = (app.growth.customers ?? []).find((c) => c.key_id === key.id)
  const grants = app.growth.entitlements.filter((g) => g.key_id === key.id)
  const preview: PreviewSubject = {
    key_id: key.id, key: key.key, created_at: key.created_at, tier: customer?.subscription_tier ?? "", region: customer?.region ?? "",
  }
  const resolved = Object.values(resolvePreview(app.growth.flags, grants, preview, now))
  const features = resolved.filter((entry) => entry.enabled).map((entry) => entry.code)
  if (customer?.subscription_tier) features.push(customer.subscription_tier)
  const blocked = key.revoked
    ? "key revoked"
    : key.paused
      ? "key paused"
      : key.expires_at && Date.parse(key.expires_at) <= now
        ? "key expired"
        : undefined
  return {
    key: key.key,
    features,
    // State files written before cohorts were kept have none.
    cohorts: (app.releases.cohorts ?? []).filter((c) => c.key_ids.includes(key.id)).map((c) => c.name),
    blocked,
  }
}

// What every client that gets nothing hears, whatever the reason (up to date, outside the rollout,
// a gate, a revoked or unknown key): the client token ships in every copy of the app, so anything
// more would tell its holder which keys exist, what they lack and what is about to be released.
export function noUpdate(channel: string): Json {
  return {
    channel, latest_version: "", version: null, forced: false, download_url: "", release_notes: "", manifest: {},
    min_required_version: "", bucket: null, reasons: ["no update"],
  }
}

// POST /client/releases/check: asked by an installed app, which knows its client token and its key.
// Counted per client token and caller address before anything is looked up.
function clientCheck({ store, body, ip }: Call): Json {
  const token = text(body.client_token)
  const subject = `release-check:${digest(token)}:${ip}`
  const wait = waitFor(store, subject, store.limits.releaseCheck)
  if (wait) throw tooManyRequests(`Too many release checks. Try again in ${minutesText(wait)}.`, wait)
  countAttempt(store, subject, store.limits.releaseCheck)
  const app = token ? store.apps.find((a) => a.client_token === token) : undefined
  if (!app) throw unauthorized("Unknown client token.")
  const channelName = text(body.channel) || "stable"
  const channel = channelList(app.releases).find((c) => c.channel === channelName)
  if (!channel) throw badRequest(`Channel must be one of ${releaseChannels.join(", ")}.`)
  const version = versionField(body.version, "Version", true)
  const keyText = text(body.key)
  if (!keyText) throw badRequest("Key is required.")
  const standing = subjectOf(app, keyText, store.now())
  const answer = standing && checkRelease(channel, version, standing)
  return answer?.version ? { ...answer } : noUpdate(channel.channel)
}

// ---- dashboard routes -----------------------------------------------------------------------------

const MANAGE_REFUSED = "Your role cannot publish or roll back releases."
const HISTORY_LIMIT = 500

function addHistory(app: AppRecord, record: HistoryRecord): void {
  app.releases.history.unshift(record)
  if (app.releases.history.length > HISTORY_LIMIT) app.releases.history.length = HISTORY_LIMIT
}

function storeChannel(app: AppRecord, fields: ChannelFields, stamp: string): void {
  const record: ChannelRecord = { ...structuredClone(fields), updated_at: stamp }
  const index = app.releases.channels.findIndex((c) => c.channel === fields.channel)
  if (index >= 0) app.releases.channels[index] = record
  else app.releases.channels.push(record)
}

const channelLabel = (name: string) => name.charAt(0).toUpperCase() + name.slice(1)

function saveChannel(call: AppCall): Json {
  requirePermission(call, "manage_releases", MANAGE_REFUSED)
  const { app, body, store, user } = call
  const fields = channelFields(body)
  const now = store.stamp()
  storeChannel(app, fields, now)
  addHistory(app, {
    id: newId("rel_"), created_at: now, ...snapshotOf(fields), action: "publish", rolled_back_from: "", actor_email: user.email,
  })
  recordLog(call, {
    event: "release_publish", category: "releases", summary: `Published ${fields.current_version} on ${fields.channel} at ${fields.rollout_percent}%`,
    subject_type: "release", subject_key: `${fields.channel} ${fields.current_version}`,
  })
  return { message: `${channelLabel(fields.channel)} channel saved: ${fields.current_version} at ${fields.rollout_percent}%.` }
}

// Restores a channel from one of this app's history records; another app's record is not found here.
function rollback(call: AppCall): Json {
  requirePermission(call, "manage_releases", MANAGE_REFUSED)
  const { app, params, store, user } = call
  const source = app.releases.history.find((h) => h.id === params.historyId)
  if (!source) throw notFound("Release record not found.")
  if (!isReleaseChannel(source.channel) || !isReleaseVersion(source.version)) {
    throw badRequest("This release record cannot be restored: it names no channel or version.")
  }
  const { id: _id, created_at: _created, version, action: _action, rolled_back_from: _from, actor_email: _actor, ...rest } = structuredClone(source)
  const fields: ChannelFields = { ...rest, current_version: version }
  const now = store.stamp()
  storeChannel(app, fields, now)
  addHistory(app, {
    id: newId("rel_"), created_at: now, ...snapshotOf(fields), action: "rollback", rolled_back_from: source.id, actor_email: user.email,
  })
  recordLog(call, {
    event: "release_rollback", category: "releases", summary: `Rolled ${source.channel} back to ${version}`,
    subject_type: "release", subject_key: `${source.channel} ${version}`,
  })
  return { message: `${channelLabel(source.channel)} rolled back to ${version}.` }
}

// ---- stored and seeded records --------------------------------------------------------------------

const textOr = (value: unknown, fallback: string) => (typeof value === "string" ? value : fallback)
const objectOr = (value: unknown): Json =>
  value && typeof value === "object" && !Array.isArray(value) ? structuredClone(value as Json) : {}

export function normalChannel(raw: Partial<ChannelRecord>): ChannelRecord {
  return {
    channel: textOr(raw.channel, "stable"),
    current_version: textOr(raw.current_version, ""),
    download_url: textOr(raw.download_url, ""),
    min_required_version: textOr(raw.min_required_version, ""),
    rollout_percent: isWholeIn(raw.rollout_percent, 0, 100) ? raw.rollout_percent : 100,
    entitlement_filter: textOr(raw.entitlement_filter, ""),
    cohort_filter: textOr(raw.cohort_filter, ""),
    release_notes: textOr(raw.release_notes, ""),
    manifest: objectOr(raw.manifest),
    updated_at: textOr(raw.updated_at, ""),
  }
}

export function normalHistory(raw: Partial<HistoryRecord>, created: string): HistoryRecord {
  const { current_version: _unused, updated_at: _stamp, ...channel } = normalChannel(raw)
  return {
    ...channel,
    id: textOr(raw.id, "") || newId("rel_"),
    created_at: textOr(raw.created_at, created),
    version: textOr(raw.version, ""),
    action: textOr(raw.action, "publish"),
    rolled_back_from: textOr(raw.rolled_back_from, ""),
    actor_email: textOr(raw.actor_email, ""),
  }
}

export const releasesArea: Area = {
  name: "releases",
  routes: [
    appRoute("POST", "/apps/:id/releases", saveChannel),
    appRoute("POST", "/apps/:id/releases/:historyId/rollback", rollback),
    publicRoute("POST", "/client/releases/check", clientCheck),
  ],
  blankApp: () => ({ releases: { channels: [], history: [], cohorts: [] } }),
  seedApp(app, fixture, created) {
    const seeded = fixture.releases ?? {}
    app.releases = {
      channels: (seeded.channels ?? []).map(normalChannel),
      history: (seeded.history ?? []).map((h) => normalHistory(h, created)),
      cohorts: (seeded.cohorts ?? []).map((c) => ({
        name: textOr(c.name, ""),
        key_ids: Array.isArray(c.key_ids) ? c.key_ids.map(String) : [],
      })),
    }
  },
  summary: {
    member: "releases",
    permission: ["view_releases", "manage_releases"],
    build: ({ app }) => ({
      channels: structuredClone(channelList(app.releases)),
      history: structuredClone(app.releases.history),
    }),
  },
}
