import { useState } from "preact/hooks"
import type { JSX } from "preact"
import { Card } from "../Card"
import { useOperation } from "../operation"
import { product } from "../product"
import type { SetMessage } from "../types"
import { forgotPassword, login as logIn, register as registerAccount, resendCode as resend, verifyCode as verify, type SignedIn } from "./api"

export type AuthMode = "login" | "register" | "verify" | "forgot"

export interface SignInProps {
  onSignedIn: (session: SignedIn) => void
  setMessage: SetMessage
}

const MODES: { mode: AuthMode; label: string }[] = [
  { mode: "login", label: "Login" },
  { mode: "register", label: "Register" },
  { mode: "verify", label: "Verify" },
  { mode: "forgot", label: "Forgot" },
]

interface FieldProps {
  label: string
  value: string
  onValue: (value: string) => void
  type?: string
  autocomplete?: string
  inputMode?: "numeric"
}

function Field({ label, value, onValue, type = "text", autocomplete, inputMode }: FieldProps) {
  return (
    <label>
      <span>{label}</span>
      <input
        type={type}
        value={value}
        autoComplete={autocomplete}
        inputMode={inputMode}
        onInput={(event) => onValue(event.currentTarget.value)}
      />
    </label>
  )
}

export function SignIn({ onSignedIn, setMessage }: SignInProps) {
  const [mode, setMode] = useState<AuthMode>("login")
  // Any request disables every form button; only the running action's button shows its busy label.
  const { run, running } = useOperation(setMessage)
  const busy = running()
  const [login, setLogin] = useState({ identifier: "", password: "" })
  const [register, setRegister] = useState({ email: "", username: "", password: "", agree: true })
  const [verifyForm, setVerify] = useState({ email: "", code: "" })
  const [forgot, setForgot] = useState({ email: "" })

  function toVerify(email: string) {
    setVerify({ email, code: "" })
    setMode("verify")
  }

  const submit = (action: () => void) => (event: JSX.TargetedEvent<HTMLFormElement>) => {
    event.preventDefault()
    action()
  }

  const signIn = () =>
    run({
      busy: "signIn",
      request: () => logIn(login.identifier, login.password),
      ok: (answer) => answer.message || (answer.requires_verification ? "Verification code sent." : "Signed in."),
      failed: "Sign in failed.",
      then: (answer) => {
        if (answer.requires_verification) toVerify(answer.email ?? login.identifier)
        else onSignedIn(answer)
      },
    })

  const createAccount = () =>
    run({
      busy: "register",
      request: () => registerAccount(register),
      ok: "Account created. Check your email for the verification code.",
      failed: "Registration failed.",
      then: (answer) => toVerify(answer.email ?? register.email),
    })

  const verifyCode = () =>
    run({
      busy: "verify",
      request: () => verify(verifyForm.email, verifyForm.code),
      ok: "Email verified.",
      failed: "Verification failed.",
      then: onSignedIn,
    })

  const resendCode = () =>
    run({
      busy: "resend",
      request: () => resend(verifyForm.email),
      ok: "A new verification code was sent.",
      failed: "Failed to resend code.",
    })

  const sendReset = () =>
    run({
      busy: "forgot",
      request: () => forgotPassword(forgot.email),
      ok: "If that account exists, we sent a reset link.",
      failed: "Failed to send reset email.",
    })

  return (
    <div class="auth-shell">
      <div class="auth-layout">
        <section class="surface-card hero-panel auth-hero-card">
          <p class="eyebrow">{product.name}</p>
          <h1 class="auth-title">{product.name}</h1>
          <p class="large-copy muted">Run your software business from one desktop workspace.</p>
          <div class="content-grid four-up">
            <div class="surface-soft hero-list-item">
              <strong>Workspace</strong>
              <span>Apps, keys, releases, store, team, and alerts in one place.</span>
            </div>
            <div class="surface-soft hero-list-item">
              <strong>Account controls</strong>
              <span>Email verification, password recovery, and account settings.</span>
            </div>
            <div class="surface-soft hero-list-item">
              <strong>Store setup</strong>
              <span>Products, coupons, orders, and payment connections.</span>
            </div>
          </div>
          <div class="hero-list">
            <div class="hero-list-item">
              <strong>Fast start</strong>
              <span>Create an account, verify, and start working.</span>
            </div>
            <div class="hero-list-item">
              <strong>Stays signed in</strong>
              <span>Your session is kept on this computer until you sign out.</span>
            </div>
          </div>
        </section>

        <Card
          title="Sign in or create an account"
          level="h2"
          eyebrow="Secure access"
          class="surface-card auth-panel-card"
          headerClass="panel-topline"
          aside={<span class="badge-chip">Desktop app</span>}
        >
          <div class="segment-control full-width" role="group" aria-label="Access mode">
            {MODES.map((item) => (
              <button
                key={item.mode}
                type="button"
                class={`secondary-button${mode === item.mode ? " active" : ""}`}
                aria-pressed={mode === item.mode}
                onClick={() => setMode(item.mode)}
              >
                {item.label}
              </button>
            ))}
          </div>

          {mode === "login" && (
            <form class="stack gap-md" onSubmit={submit(signIn)}>
              <Field
                label="Email or username"
                value={login.identifier}
                autocomplete="username"
                onValue={(identifier) => setLogin((f) => ({ ...f, identifier }))}
              />
              <Field
                label="Password"
                type="password"
                value={login.password}
                autocomplete="current-password"
                onValue={(password) => setLogin((f) => ({ ...f, password }))}
              />
              <button type="submit" class="primary-button" disabled={busy}>
                {running("signIn") ? "Signing in…" : "Sign in"}
              </button>
            </form>
          )}

          {mode === "register" && (
            <form class="stack gap-md" onSubmit={submit(createAccount)}>
              <Field
                label="Email"
                value={register.email}
                autocomplete="email"
                onValue={(email) => setRegister((f) => ({ ...f, email }))}
              />
              <Field
                label="Username"
                value={register.username}
                autocomplete="username"
                onValue={(username) => setRegister((f) => ({ ...f, username }))}
              />
              <Field
                label="Password"
                type="password"
                value={register.password}
                autocomplete="new-password"
                onValue={(password) => setRegister((f) => ({ ...f, password }))}
              />
              <label class="checkbox-row">
                <input
                  type="checkbox"
                  checked={register.agree}
                  onChange={(event) => {
                    const agree = event.currentTarget.checked
                    setRegister((f) => ({ ...f, agree }))
                  }}
                />
                <span>I agree to the Terms of Service.</span>
              </label>
              <button type="submit" class="primary-button" disabled={busy}>
                {running("register") ? "Creating account…" : "Create account"}
              </button>
            </form>
          )}

          {mode === "verify" && (
            <form class="stack gap-md" onSubmit={submit(verifyCode)}>
              <Field
                label="Email"
                value={verifyForm.email}
                autocomplete="email"
                onValue={(email) => setVerify((f) => ({ ...f, email }))}
              />
              <Field
                label="6-digit code"
                value={verifyForm.code}
                inputMode="numeric"
                autocomplete="one-time-code"
                onValue={(code) => setVerify((f) => ({ ...f, code }))}
              />
              <div class="button-row">
                <button type="submit" class="primary-button" disabled={busy}>
                  {running("verify") ? "Verifying…" : "Verify email"}
                </button>
                <button type="button" class="secondary-button" disabled={busy} onClick={resendCode}>
                  Resend code
                </button>
              </div>
            </form>
          )}

          {mode === "forgot" && (
            <form class="stack gap-md" onSubmit={submit(sendReset)}>
              <Field
                label="Email"
                value={forgot.email}
                autocomplete="email"
                onValue={(email) => setForgot({ email })}
              />
              <button type="submit" class="primary-button" disabled={busy}>
                {running("forgot") ? "Sending…" : "Send reset email"}
              </button>
            </form>
          )}
        </Card>
      </div>
    </div>
  )
}
