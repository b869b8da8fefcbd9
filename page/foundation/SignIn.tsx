import { useState } from "preact/hooks"
import type { JSX } from "preact"
import { apiRequest } from "./api"
import { failureText } from "./helpers"
import type { SetMessage } from "./types"

export type AuthMode = "login" | "register" | "verify" | "forgot"

export interface SignInProps {
  onSignedIn: (response: any) => void
  setMessage: SetMessage
}

const DEVICE_NAME = "Corvane Desktop"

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

function text(value: unknown): string | undefined {
  return typeof value === "string" && value !== "" ? value : undefined
}

export function SignIn({ onSignedIn, setMessage }: SignInProps) {
  const [mode, setMode] = useState<AuthMode>("login")
  // Any request disables every form button; only the running action's button shows its busy label.
  const [running, setRunning] = useState<string | null>(null)
  const busy = running !== null
  const [login, setLogin] = useState({ identifier: "", password: "" })
  const [register, setRegister] = useState({ email: "", username: "", password: "", agree: true })
  const [verify, setVerify] = useState({ email: "", code: "" })
  const [forgot, setForgot] = useState({ email: "" })

  // The frame every action shares: clear the notice, run, report, always leave the busy state.
  async function run(name: string, fallback: string, action: () => Promise<void>) {
    setRunning(name)
    setMessage(null)
    try {
      await action()
    } catch (failure) {
      setMessage({ tone: "error", text: failureText(failure, fallback) })
    } finally {
      setRunning(null)
    }
  }

  function toVerify(email: string) {
    setVerify({ email, code: "" })
    setMode("verify")
  }

  const submit = (action: () => void) => (event: JSX.TargetedEvent<HTMLFormElement>) => {
    event.preventDefault()
    action()
  }

  const signIn = () =>
    run("signIn", "Sign in failed.", async () => {
      const response = await apiRequest("/auth/login", {
        method: "POST",
        body: { identifier: login.identifier, password: login.password, device_name: DEVICE_NAME },
      })
      if (response?.requires_verification === true) {
        toVerify(text(response.email) ?? login.identifier)
        setMessage({ tone: "ok", text: text(response.message) ?? "Verification code sent." })
        return
      }
      onSignedIn(response)
      setMessage({ tone: "ok", text: text(response?.message) ?? "Signed in." })
    })

  const createAccount = () =>
    run("register", "Registration failed.", async () => {
      const response = await apiRequest("/auth/register", {
        method: "POST",
        body: {
          email: register.email,
          username: register.username,
          password: register.password,
          agree_tos: register.agree,
          device_name: DEVICE_NAME,
        },
      })
      toVerify(text(response?.email) ?? register.email)
      setMessage({
        tone: "ok",
        text: text(response?.message) ?? "Account created. Check your email for the verification code.",
      })
    })

  const verifyCode = () =>
    run("verify", "Verification failed.", async () => {
      const response = await apiRequest("/auth/verify-code", {
        method: "POST",
        body: { email: verify.email, code: verify.code, device_name: DEVICE_NAME },
      })
      onSignedIn(response)
      setMessage({ tone: "ok", text: text(response?.message) ?? "Email verified." })
    })

  const resendCode = () =>
    run("resend", "Failed to resend code.", async () => {
      const response = await apiRequest("/auth/verify-code/resend", { method: "POST", body: { email: verify.email } })
      setMessage({ tone: "ok", text: text(response?.message) ?? "A new verification code was sent." })
    })

  const sendReset = () =>
    run("forgot", "Failed to send reset email.", async () => {
      const response = await apiRequest("/auth/forgot", { method: "POST", body: { email: forgot.email } })
      setMessage({ tone: "ok", text: text(response?.message) ?? "If that account exists, we sent a reset link." })
    })

  return (
    <div class="auth-shell">
      <div class="auth-layout">
        <section class="surface-card hero-panel auth-hero-card">
          <p class="eyebrow">Corvane Desktop</p>
          <h1 class="auth-title">Corvane Desktop</h1>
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

        <section class="surface-card auth-panel-card">
          <div class="panel-topline">
            <div class="compact-header">
              <p class="eyebrow">Secure access</p>
              <h2>Sign in or create an account</h2>
            </div>
            <span class="badge-chip">Desktop app</span>
          </div>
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
                {running === "signIn" ? "Signing in…" : "Sign in"}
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
                {running === "register" ? "Creating account…" : "Create account"}
              </button>
            </form>
          )}

          {mode === "verify" && (
            <form class="stack gap-md" onSubmit={submit(verifyCode)}>
              <Field
                label="Email"
                value={verify.email}
                autocomplete="email"
                onValue={(email) => setVerify((f) => ({ ...f, email }))}
              />
              <Field
                label="6-digit code"
                value={verify.code}
                inputMode="numeric"
                autocomplete="one-time-code"
                onValue={(code) => setVerify((f) => ({ ...f, code }))}
              />
              <div class="button-row">
                <button type="submit" class="primary-button" disabled={busy}>
                  {running === "verify" ? "Verifying…" : "Verify email"}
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
                {running === "forgot" ? "Sending…" : "Send reset email"}
              </button>
            </form>
          )}
        </section>
      </div>
    </div>
  )
}
