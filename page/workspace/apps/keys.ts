// Pure rules of the Keys tab: status, which actions a key offers, and the generation form.
import { whole, wholeOr, type Bounds } from "../../foundation/forms"
import { messageOr } from "../../foundation/notices"
import { asRecord } from "../../foundation/records"
import type { Tone } from "../../foundation/types"
import type { KeyRecord } from "./model"

export function keyStatus(key: KeyRecord): { label: string; tone: Tone } {
  if (key.revoked) return { label: "Revoked", tone: "error" }
  if (key.paused) return { label: "Paused", tone: "warn" }
  return { label: "Active", tone: "ok" }
}

export type KeyAction = "revoke" | "pause" | "resume" | "reset-hwid" | "reset-ip"

export interface KeyActionButton {
  action: KeyAction
  label: string
  danger?: boolean
}

const REVOKE: KeyActionButton = { action: "revoke", label: "Revoke", danger: true }
const PAUSE: KeyActionButton = { action: "pause", label: "Pause" }
const RESUME: KeyActionButton = { action: "resume", label: "Resume" }
const RESET_HWID: KeyActionButton = { action: "reset-hwid", label: "Reset HWID" }
const RESET_IP: KeyActionButton = { action: "reset-ip", label: "Reset IP" }

// Buttons in their fixed order; IP resets only mean something for website apps.
export function keyActions(key: KeyRecord, useCase: string | undefined): KeyActionButton[] {
  const buttons: KeyActionButton[] = []
  if (!key.revoked) buttons.push(REVOKE)
  if (!key.revoked && !key.paused) buttons.push(PAUSE)
  if (key.paused && !key.revoked) buttons.push(RESUME)
  buttons.push(RESET_HWID)
  if (useCase === "website") buttons.push(RESET_IP)
  return buttons
}

export interface GenerateForm {
  quantity: string
  prefix: string
  duration: string
  maxActivations: string
  note: string
}

export const initialGenerateForm: GenerateForm = {
  quantity: "1",
  prefix: "",
  duration: "30",
  maxActivations: "1",
  note: "",
}

// An empty number field is allowed (the body says what it becomes); anything else must be whole and in range.
export const generateBounds = {
  quantity: whole(1, 200),
  duration: whole(1, 3650),
  maxActivations: whole(1, 50),
} satisfies Bounds<GenerateForm>

export interface GenerateBody {
  qty: number
  duration_days: number | null
  max_activations: number
  note: string
  prefix: string
}

export function generateBody(form: GenerateForm): GenerateBody {
  return {
    qty: wholeOr(form.quantity, 0),
    duration_days: wholeOr(form.duration, null),
    max_activations: wholeOr(form.maxActivations, 0),
    note: form.note,
    prefix: form.prefix,
  }
}

export function generatedNotice(body: unknown): string {
  const { generated } = asRecord(body)
  const text = messageOr(body, "Generated keys.")
  const first = Array.isArray(generated) && generated.length > 0 ? generated[0] : undefined
  return first === undefined || first === null ? text : `${text} First key: ${String(first)}`
}

export function defaultPrefix(keyPrefix: unknown): string {
  return typeof keyPrefix === "string" && keyPrefix ? keyPrefix : "W"
}
