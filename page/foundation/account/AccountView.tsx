import { useRef, useState } from "preact/hooks"
import { apiRequest } from "../api"
import { emDashIfEmpty, failureText, messageOr } from "../helpers"
import type { Account, SetMessage } from "../types"
import { emailChangeResetKey, emailChangeState, type ResendTarget } from "./emailChange"

export interface AccountViewProps {
  token: string
  payload: { account?: Account | null } | null | undefined
  setMessage: SetMessage
  onAccountChanged: (account: Account) => void
  refreshAccount: () => Promise<void>
}

type Dict = Record<string, unknown>

function asDict(value: unknown): Dict {
  return value !== null && typeof value === "object" && !Array.isArray(value) ? (value as Dict) : {}
}

type Flag = (on: boolean) => void

export function AccountView({ token, payload, setMessage, onAccountChanged, refreshAccount }: AccountViewProps) {
  const account = asDict(payload?.account) as Account
  const change = emailChangeState(account)
  const email = emDashIfEmpty(account.email)

  const pendingAddress = change.pending && change.new_email ? change.new_email : ""
  const [newEmail, setNewEmail] = useState(pendingAddress)
  const [currentCode, setCurrentCode] = useState("")
  const [newCode, setNewCode] = useState("")
  const [requesting, setRequesting] = useState(false)
  const [verifyingCurrent, setVerifyingCurrent] = useState(false)
  const [verifyingNew, setVerifyingNew] = useState(false)
  const [cancelling, setCancelling] = useState(false)
  const [resending, setResending] = useState<ResendTarget | null>(null)

  // The fields start from the account as first shown and reset whenever its address or pending
  // address changes. Done during render, not in an effect, so nothing typed right after the view
  // appears is wiped by a late first reset.
  const resetKey = emailChangeResetKey(account)
  const shownKey = useRef(resetKey)
  if (shownKey.current !== resetKey) {
    shownKey.current = resetKey
    setNewEmail(pendingAddress)
    setCurrentCode("")
    setNewCode("")
  }

  async function run(flag: Flag, fallback: string, action: () => Promise<void>) {
    setMessage(null)
    flag(true)
    try {
      await action()
    } catch (error) {
      setMessage({ tone: "error", text: failureText(error, fallback) })
    } finally {
      flag(false)
    }
  }

  // A response without an account leaves the shown one alone rather than signing the user out.
  async function post(path: string, body?: unknown): Promise<unknown> {
    const response = await apiRequest(path, { method: "POST", token, body })
    const next = asDict(response).account
    if (next !== null && typeof next === "object" && !Array.isArray(next)) onAccountChanged(next as Account)
    return response
  }

  const requestChange = (event: Event) => {
    event.preventDefault()
    if (requesting) return
    void run(setRequesting, "Failed to start email change.", async () => {
      const response = await post("/account/email-change/request", { new_email: newEmail })
      setMessage({ tone: "ok", text: messageOr(response, "Verification codes sent.") })
    })
  }

  const resend = (target: ResendTarget) =>
    run((on) => setResending(on ? target : null), "Failed to resend code.", async () => {
      const response = await post("/account/email-change/resend", { target })
      setMessage({ tone: "ok", text: messageOr(response, "Verification code sent.") })
    })

  // Each confirmation reloads the account so the view shows what the service now reports; a failed
  // reload replaces the confirmation's notice.
  const confirm = (side: "current" | "new") => (event: Event) => {
    event.preventDefault()
    const isCurrent = side === "current"
    if (isCurrent ? verifyingCurrent || change.current_confirmed : verifyingNew || change.new_confirmed) return
    const fallback = isCurrent ? "Failed to verify current email." : "Failed to verify new email."
    void run(isCurrent ? setVerifyingCurrent : setVerifyingNew, fallback, async () => {
      const path = isCurrent ? "/account/email-change/verify-old" : "/account/email-change/verify-new"
      const response = await post(path, { code: isCurrent ? currentCode : newCode })
      ;(isCurrent ? setCurrentCode : setNewCode)("")
      setMessage({ tone: "ok", text: messageOr(response, isCurrent ? "Current email confirmed." : "New email confirmed.") })
      await refreshAccount()
    })
  }

  const cancel = () =>
    run(setCancelling, "Failed to cancel email change.", async () => {
      const response = await post("/account/email-change/cancel")
      setCurrentCode("")
      setNewCode("")
      setNewEmail("")
      setMessage({ tone: "ok", text: messageOr(response, "Pending email change cancelled.") })
    })

  const verified = account.email_verified === true

  return (
    <>
      <section class="surface-card hero-panel account-hero">
        <div class="section-header">
          <div class="compact-header">
            <p class="eyebrow">Account</p>
            <h2>{emDashIfEmpty(account.display_name)}</h2>
            <p class="muted">Your profile and the e-mail address you sign in with.</p>
          </div>
          <span class={`pill ${verified ? "ok" : "warn"}`}>{verified ? "Verified" : "Not verified"}</span>
        </div>
      </section>

      <section class="surface-card section-card stack gap-md">
        <div class="info-grid">
          <div class="value-block">
            <span class="muted small">Email</span>
            <strong>{email}</strong>
          </div>
          <div class="value-block">
            <span class="muted small">Email verified</span>
            <strong>{verified ? "Yes" : "No"}</strong>
          </div>
        </div>
        <p class="muted small">Created at: {emDashIfEmpty(account.created_at)}</p>
      </section>

      <section class="surface-card section-card stack gap-md account-email-card">
        <div class="section-header">
          <div class="compact-header">
            <h3>Change email</h3>
            <p class="muted">Verification codes sent to both addresses.</p>
          </div>
          {change.pending && (
            <button type="button" class="secondary-button slim danger-outline" disabled={cancelling} onClick={cancel}>
              {cancelling ? "Cancelling…" : "Cancel change"}
            </button>
          )}
        </div>

        {!change.pending ? (
          <form class="stack gap-md" onSubmit={requestChange}>
            <label>
              <span>New email address</span>
              <input
                type="text"
                inputMode="email"
                autoComplete="email"
                placeholder="you@newdomain.com"
                value={newEmail}
                onInput={(event) => setNewEmail(event.currentTarget.value)}
              />
            </label>
            <div class="button-row">
              <button type="submit" class="primary-button" disabled={requesting}>
                {requesting ? "Sending codes…" : "Send verification codes"}
              </button>
            </div>
          </form>
        ) : (
          <>
            <div class="info-grid">
              <SideStatus label="Current email" address={email} confirmed={change.current_confirmed} />
              <SideStatus label="New email" address={emDashIfEmpty(change.new_email)} confirmed={change.new_confirmed} />
            </div>
            <div class="content-grid two-up">
              <CodeForm
                title="Code from your current email"
                address={email}
                code={currentCode}
                setCode={setCurrentCode}
                confirmed={change.current_confirmed}
                checking={verifyingCurrent}
                confirmLabel="Confirm current email"
                resendLabel="Resend current code"
                resendLocked={resending !== null}
                onConfirm={confirm("current")}
                onResend={() => resend("current")}
              />
              <CodeForm
                title="Code from your new email"
                address={change.new_email ?? "your new email"}
                code={newCode}
                setCode={setNewCode}
                confirmed={change.new_confirmed}
                checking={verifyingNew}
                confirmLabel="Confirm new email"
                resendLabel="Resend new code"
                resendLocked={resending !== null}
                onConfirm={confirm("new")}
                onResend={() => resend("new")}
              />
            </div>
            <div class="button-row">
              <button
                type="button"
                class="secondary-button slim"
                disabled={resending !== null}
                onClick={() => resend("both")}
              >
                {resending === "both" ? "Sending…" : "Resend both codes"}
              </button>
            </div>
          </>
        )}
      </section>
    </>
  )
}

function SideStatus({ label, address, confirmed }: { label: string; address: string; confirmed: boolean }) {
  return (
    <div class="value-block account-side-status">
      <span class="muted small">{label}</span>
      <strong>{address}</strong>
      <span class={`pill ${confirmed ? "ok" : "warn"}`}>{confirmed ? "Confirmed" : "Waiting for code"}</span>
    </div>
  )
}

interface CodeFormProps {
  title: string
  address: string
  code: string
  setCode: (code: string) => void
  confirmed: boolean
  checking: boolean
  confirmLabel: string
  resendLabel: string
  resendLocked: boolean
  onConfirm: (event: Event) => void
  onResend: () => void
}

function CodeForm(props: CodeFormProps) {
  const { confirmed } = props
  return (
    <form class="surface-soft account-code-form stack gap-md" aria-label={props.title} onSubmit={props.onConfirm}>
      <div class="compact-header">
        <h4>{props.title}</h4>
        <p class="muted small">Use the code sent to {props.address}.</p>
      </div>
      <label>
        <span>6-digit code</span>
        <input
          type="text"
          inputMode="numeric"
          autoComplete="one-time-code"
          value={props.code}
          disabled={confirmed}
          onInput={(event) => props.setCode(event.currentTarget.value)}
        />
      </label>
      <div class="button-row wrap">
        <button type="submit" class="primary-button" disabled={confirmed || props.checking}>
          {props.checking ? "Checking…" : props.confirmLabel}
        </button>
        <button
          type="button"
          class="secondary-button slim"
          disabled={confirmed || props.resendLocked}
          onClick={props.onResend}
        >
          {props.resendLabel}
        </button>
      </div>
    </form>
  )
}
