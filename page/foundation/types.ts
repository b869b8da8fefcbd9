// The one tone vocabulary: pills, badges and the notice. The notice uses "ok" and "error" only.
export type Tone = "ok" | "warn" | "error"
export type NoticeTone = Extract<Tone, "ok" | "error">

export interface Notice {
  tone: NoticeTone
  text: string
  // A button beside the text (the update notice's "Open Updater").
  action?: { label: string; run: () => void }
}

export type SetMessage = (notice: Notice | null) => void

// The service's record of the signed-in user; other members pass through untouched.
export interface Account {
  id?: string | number
  email?: string
  display_name?: string
  email_verified?: boolean
  created_at?: string
  [member: string]: unknown
}

export interface SessionVaultPayload {
  token: string
  device_id: string
  entitlement_jwt: string
  public_key_pem: string
  account_snapshot: unknown
}

export interface RestoredSession {
  token: string
  device_id: string
  account: Account | null
  entitlement: Record<string, unknown> | null
}
