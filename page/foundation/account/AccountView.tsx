import { useRef, useState } from "preact/hooks"
import { emDashIfEmpty } from "../format"
import { Card } from "../Card"
import { Field } from "../Field"
import { useOperation } from "../operation"
import { asRecord } from "../records"
import type { Account, SetMessage } from "../types"
import {
  cancelEmailChange,
  requestEmailChange,
  resendEmailChangeCode,
  verifyCurrentEmail,
  verifyNewEmail,
  type AccountReply,
} from "./api"
import { emailChangeResetKey, emailChangeState, type ResendTarget } from "./emailChange"

export interface AccountViewProps {
  token: string
  payload: { account?: Account | null } | null | undefined
  setMessage: SetMessage
  onAccountChanged: (account: Account) => void
  refreshAccount: () => Promise<void>
}

export function AccountView({ token, payload, setMessage, onAccountChanged, refreshAccount }: AccountViewProps) {
  const account = asRecord(payload?.account) as Account
  const change = emailChangeState(account)
  const email = emDashIfEmpty(account.email)

  const pendingAddress = change.pending && change.new_email ? change.new_email : ""
  const [newEmail, setNewEmail] = useState(pendingAddress)
  const [currentCode, setCurrentCode] = useState("")
  const [newCode, setNewCode] = useState("")
  const { run, running } = useOperation(setMessage)
  const requesting = running("request")
  const verifyingCurrent = running("verify-current")
  const verifyingNew = running("verify-new")
  const cancelling = running("cancel")
  const resendingBoth = running("resend-both")
  const resendLocked = resendingBoth || running("resend-current") || running("resend-new")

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

  // Every step's answer may carry the account as it now stands; one without keeps the shown account.
  const step = (send: () => Promise<AccountReply>) => async () => {
    const reply = await send()
    if (reply.account) onAccountChanged(reply.account)
    return reply
  }

  const requestChange = (event: Event) => {
    event.preventDefault()
    void run({
      busy: "request",
      request: step(() => requestEmailChange(token, newEmail)),
      ok: "Verification codes sent.",
      failed: "Failed to start email change.",
    })
  }

  // One resend at a time, whichever side it is for.
  const resend = (target: ResendTarget) =>
    run({
      busy: `resend-${target}`,
      allowed: !resendLocked,
      request: step(() => resendEmailChangeCode(token, target)),
      ok: "Verification code sent.",
      failed: "Failed to resend code.",
    })

  // Each confirmation reloads the account so the view shows what the service now reports; a failed
  // reload replaces the confirmation's notice.
  const confirm = (side: "current" | "new") => (event: Event) => {
    event.preventDefault()
    const isCurrent = side === "current"
    void run({
      busy: isCurrent ? "verify-current" : "verify-new",
      allowed: !(isCurrent ? change.current_confirmed : change.new_confirmed),
      request: step(() => (isCurrent ? verifyCurrentEmail(token, currentCode) : verifyNewEmail(token, newCode))),
      ok: isCurrent ? "Current email confirmed." : "New email confirmed.",
      failed: isCurrent ? "Failed to verify current email." : "Failed to verify new email.",
      then: () => {
        ;(isCurrent ? setCurrentCode : setNewCode)("")
        return refreshAccount()
      },
    })
  }

  const cancel = () =>
    run({
      busy: "cancel",
      request: step(() => cancelEmailChange(token)),
      ok: "Pending email change cancelled.",
      failed: "Failed to cancel email change.",
      then: () => {
        setCurrentCode("")
        setNewCode("")
        setNewEmail("")
      },
    })

  const verified = account.email_verified === true

  return (
    <>
      <Card
        title={emDashIfEmpty(account.display_name)}
        level="h2"
        eyebrow="Account"
        note={<p class="muted">Your profile and the e-mail address you sign in with.</p>}
        class="surface-card hero-panel account-hero"
        aside={<span class={`pill ${verified ? "ok" : "warn"}`}>{verified ? "Verified" : "Not verified"}</span>}
      />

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

      <Card
        title="Change email"
        class="surface-card section-card stack gap-md account-email-card"
        note={<p class="muted">Verification codes sent to both addresses.</p>}
        aside={
          change.pending ? (
            <button type="button" class="secondary-button slim danger-outline" disabled={cancelling} onClick={cancel}>
              {cancelling ? "Cancelling…" : "Cancel change"}
            </button>
          ) : null
        }
      >

        {!change.pending ? (
          <form class="stack gap-md" onSubmit={requestChange}>
            <Field label="New email address">
              {(control) => (
                <input
                  {...control}
                  type="text"
                  inputMode="email"
                  autoComplete="email"
                  placeholder="you@newdomain.com"
                  value={newEmail}
                  onInput={(event) => setNewEmail(event.currentTarget.value)}
                />
              )}
            </Field>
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
                resendLocked={resendLocked}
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
                resendLocked={resendLocked}
                onConfirm={confirm("new")}
                onResend={() => resend("new")}
              />
            </div>
            <div class="button-row">
              <button
                type="button"
                class="secondary-button slim"
                disabled={resendLocked}
                onClick={() => resend("both")}
              >
                {resendingBoth ? "Sending…" : "Resend both codes"}
              </button>
            </div>
          </>
        )}
      </Card>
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
