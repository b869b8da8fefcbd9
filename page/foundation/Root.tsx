import { useCallback, useEffect, useState } from "preact/hooks"
import { getMe } from "./account/api"
import { SignIn } from "./auth/SignIn"
import type { SignedIn } from "./auth/api"
import { failureText } from "./notices"
import { NoticeBanner, useNotice } from "./Notice"
import { Shell } from "./Shell"
import { onUpdateAvailable } from "./updater/updateNotice"
import { TitleBar } from "./TitleBar"
import type { Account } from "./types"
import { clearVault, restoreSession } from "./vault"
import type { ShellLayout } from "./views"

export interface RootProps {
  // The shell's sections and settings segments, from the composition root.
  layout: ShellLayout
}

export function Root({ layout }: RootProps) {
  const [token, setToken] = useState("")
  const [account, setAccount] = useState<Account | null>(null)
  const [loading, setLoading] = useState(true)
  const [notice, setMessage] = useNotice()
  const [openSegment, setOpenSegment] = useState<{ key: string; n: number } | undefined>(undefined)

  // The host's launch check found a newer version: say so, and offer the Updater segment.
  useEffect(() => {
    const unsubscribe = onUpdateAvailable((version) =>
      setMessage({
        tone: "ok",
        text: `Version ${version} is available`,
        action: {
          label: "Open Updater",
          run: () => setOpenSegment((current) => ({ key: "updater", n: (current?.n ?? 0) + 1 })),
        },
      }),
    )
    return () => void unsubscribe()
  }, [])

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
        const confirmed = await getMe(restored.token)
        // An answer without an account confirms nothing: treated like a refusal ("Session expired.").
        if (!confirmed) throw "no account in the session check"
        setToken(restored.token)
        setAccount(confirmed)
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

  const onSignedIn = useCallback((session: SignedIn) => {
    setToken(session.token)
    setAccount(session.account)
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
        layout={layout}
        openSegment={openSegment}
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
