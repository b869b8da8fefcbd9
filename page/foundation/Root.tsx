import { useCallback, useEffect, useState } from "preact/hooks"
import { apiRequest } from "./api"
import { failureText } from "./helpers"
import { NoticeBanner, useNotice } from "./Notice"
import { Shell } from "./Shell"
import { SignIn } from "./SignIn"
import { TitleBar } from "./TitleBar"
import type { Account } from "./types"
import { clearVault, restoreSession } from "./vault"

function asAccount(value: unknown): Account | null {
  return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Account) : null
}

export function Root() {
  const [token, setToken] = useState("")
  const [account, setAccount] = useState<Account | null>(null)
  const [loading, setLoading] = useState(true)
  const [notice, setMessage] = useNotice()

  useEffect(() => {
    void (async () => {
      try {
        const restored = await restoreSession()
        if (!restored.token) return
        setToken(restored.token)
        if (restored.account) {
          // The stored account passed the signed check: show the shell while "/me" confirms.
          setAccount(restored.account)
          setLoading(false)
        }
        const me = await apiRequest("/me", { token: restored.token })
        setToken(restored.token)
        setAccount(asAccount(me?.account))
      } catch (failure) {
        await clearVault(true).catch(() => {})
        setToken("")
        setAccount(null)
        setMessage({ tone: "error", text: failureText(failure, "Session expired.") })
      } finally {
        setLoading(false)
      }
    })()
  }, [])

  const onSignedIn = useCallback((response: any) => {
    setToken(typeof response?.token === "string" ? response.token : "")
    setAccount(asAccount(response?.account))
  }, [])

  const onSignOut = useCallback(() => {
    void clearVault(true).catch(() => {})
    setToken("")
    setAccount(null)
  }, [])

  const onAccountChanged = useCallback((next: Account) => setAccount(next), [])

  let body
  if (loading) {
    body = (
      <div class="auth-shell">
        <div class="surface-card section-card loading-card">Loading your desktop session…</div>
      </div>
    )
  } else if (token && account) {
    body = (
      <Shell
        token={token}
        account={account}
        setMessage={setMessage}
        onAccountChanged={onAccountChanged}
        onSignOut={onSignOut}
      />
    )
  } else {
    body = <SignIn onSignedIn={onSignedIn} setMessage={setMessage} />
  }

  return (
    <div class="app-root">
      <TitleBar />
      <NoticeBanner notice={notice} onDismiss={() => setMessage(null)} />
      <div class="app-body">{body}</div>
    </div>
  )
}
