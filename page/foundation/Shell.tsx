import { useCallback, useEffect, useRef, useState } from "preact/hooks"
import { apiRequest } from "./api"
import { CONTENT_SCROLL_ID, failureText, scrollContentToTop } from "./helpers"
import { SectionBoundary } from "./SectionBoundary"
import type { Account, SetMessage } from "./types"
import { OverviewView } from "./overview/OverviewView"
import { CustomersView, OrdersView, TeamView } from "./placeholders"
import { AccountView } from "./account/AccountView"
import { UpdaterPanel } from "./updater/UpdaterPanel"
import { AppsView } from "../workspace/AppsView"
import { BotsView } from "../commerce/BotsView"

export type SectionKey = "overview" | "apps" | "customers" | "orders" | "team" | "account" | "settings"
export type SettingsTab = "bots" | "updater"

export const sections: { key: SectionKey; label: string; subtitle: string; icon: string }[] = [
  { key: "overview", label: "Overview", subtitle: "Dashboard and metrics", icon: "📊" },
  { key: "apps", label: "Apps", subtitle: "Manage applications", icon: "🗂️" },
  { key: "customers", label: "Customers", subtitle: "User management", icon: "👥" },
  { key: "orders", label: "Orders", subtitle: "Payments and transactions", icon: "🛒" },
  { key: "team", label: "Team", subtitle: "Organization members", icon: "👥" },
  { key: "account", label: "Account", subtitle: "Profile settings", icon: "👤" },
  { key: "settings", label: "Settings", subtitle: "Integrations and config", icon: "⚙️" },
]

export interface ShellProps {
  token: string
  account: Account
  setMessage: SetMessage
  onAccountChanged: (account: Account) => void
  onSignOut: () => void
}

interface SettingsSwitcherProps {
  token: string
  refreshToken: number
  setMessage: SetMessage
  settingsTab: SettingsTab
  setSettingsTab: (tab: SettingsTab) => void
}

function SettingsSwitcher({ token, refreshToken, setMessage, settingsTab, setSettingsTab }: SettingsSwitcherProps) {
  const tabs: { tab: SettingsTab; label: string }[] = [
    { tab: "bots", label: "Integrations" },
    { tab: "updater", label: "Updater" },
  ]
  return (
    <div class="stack gap-md">
      <div class="segment-control" role="group" aria-label="Settings">
        {tabs.map((item) => (
          <button
            key={item.tab}
            type="button"
            class={`secondary-button slim${settingsTab === item.tab ? " active" : ""}`}
            aria-pressed={settingsTab === item.tab}
            onClick={() => setSettingsTab(item.tab)}
          >
            {item.label}
          </button>
        ))}
      </div>
      {settingsTab === "bots" ? (
        <BotsView token={token} refreshToken={refreshToken} setMessage={setMessage} />
      ) : (
        <UpdaterPanel setMessage={setMessage} />
      )}
    </div>
  )
}

function isAccount(value: unknown): value is Account {
  return typeof value === "object" && value !== null && !Array.isArray(value)
}

export function Shell({ token, account, setMessage, onAccountChanged, onSignOut }: ShellProps) {
  const [section, setSection] = useState<SectionKey>("overview")
  const [settingsTab, setSettingsTab] = useState<SettingsTab>("bots")
  const [overview, setOverview] = useState<unknown>(null)
  const [payload, setPayload] = useState<{ account: Account | null }>({ account })
  const [refreshToken, setRefreshToken] = useState(0)
  const [signingOut, setSigningOut] = useState(false)
  const alive = useRef(true)
  useEffect(() => () => void (alive.current = false), [])
  // The root's account moves on too (the start-up "/me" answer arrives after a fast start).
  const firstAccount = useRef(true)
  useEffect(() => {
    if (firstAccount.current) firstAccount.current = false
    else setPayload((current) => (current.account === account ? current : { ...current, account }))
  }, [account])

  // The views' account update: the shell's payload and the root follow every change. A call
  // without an account object keeps the one shown rather than dropping the user to sign-in.
  const updateAccount = useCallback(
    (next: Account) => {
      if (!isAccount(next) || !alive.current) return
      setPayload((current) => ({ ...current, account: next }))
      onAccountChanged(next)
    },
    [onAccountChanged],
  )

  const loadOverview = useCallback(
    async (fallback: string) => {
      try {
        const body = await apiRequest("/overview", { token })
        if (alive.current) setOverview(body)
      } catch (failure) {
        if (alive.current) setMessage({ tone: "error", text: failureText(failure, fallback) })
      }
    },
    [token, setMessage],
  )

  const loadAccount = useCallback(
    async (fallback: string) => {
      try {
        const body = await apiRequest("/account", { token })
        updateAccount(body?.account)
      } catch (failure) {
        if (alive.current) setMessage({ tone: "error", text: failureText(failure, fallback) })
      }
    },
    [token, setMessage, updateAccount],
  )

  const refreshAccount = useCallback(() => loadAccount("Failed to refresh account."), [loadAccount])

  useEffect(() => {
    void loadOverview("Failed to load overview.")
    void loadAccount("Failed to load account.")
  }, [token])

  const firstSection = useRef(true)
  useEffect(() => {
    scrollContentToTop()
    if (firstSection.current) {
      firstSection.current = false
      return
    }
    if (section === "overview") void loadOverview("Failed to refresh overview.")
    if (section === "account") void refreshAccount()
  }, [section])

  function refreshCurrentView() {
    if (section === "overview") void loadOverview("Failed to refresh overview.")
    else if (section === "account") void refreshAccount()
    else setRefreshToken((n) => n + 1)
  }

  async function signOut() {
    setSigningOut(true)
    try {
      await apiRequest("/auth/logout", { method: "POST", token })
    } catch {
      // Signing out locally does not depend on the service agreeing.
    }
    onSignOut()
  }

  const shown = payload.account ?? account
  const current = sections.find((item) => item.key === section) ?? sections[0]
  const common = { token, refreshToken, setMessage }

  let view
  switch (section) {
    case "overview":
      view = <OverviewView data={overview} />
      break
    case "apps":
      view = <AppsView {...common} />
      break
    case "customers":
      view = <CustomersView {...common} />
      break
    case "orders":
      view = <OrdersView {...common} />
      break
    case "team":
      view = <TeamView {...common} />
      break
    case "account":
      view = (
        <AccountView
          token={token}
          payload={payload}
          setMessage={setMessage}
          onAccountChanged={updateAccount}
          refreshAccount={refreshAccount}
        />
      )
      break
    case "settings":
      view = <SettingsSwitcher {...common} settingsTab={settingsTab} setSettingsTab={setSettingsTab} />
      break
  }

  return (
    <div class="shell">
      <aside class="sidebar">
        <div class="sidebar-brand surface-soft">
          <p class="eyebrow">Corvane Desktop</p>
          <h2>{shown.display_name || shown.email}</h2>
          <p class="small muted">Apps, keys, store, releases and team in one workspace.</p>
          <div class="badge-row">
            <span class={`pill ${shown.email_verified === true ? "ok" : "warn"}`}>
              {shown.email_verified === true ? "Verified" : "Needs verification"}
            </span>
          </div>
        </div>
        <nav class="nav-stack" aria-label="Sections">
          {sections.map((item) => (
            <button
              key={item.key}
              type="button"
              class={`nav-button${item.key === section ? " active" : ""}`}
              aria-current={item.key === section ? "page" : undefined}
              onClick={() => setSection(item.key)}
            >
              <span class="nav-icon" aria-hidden="true">
                {item.icon}
              </span>
              <span class="nav-text">
                <span class="nav-label">{item.label}</span>
                <small class="muted">{item.subtitle}</small>
              </span>
            </button>
          ))}
        </nav>
        <div class="sidebar-actions stack gap-sm">
          <button type="button" class="secondary-button full-width" onClick={refreshCurrentView}>
            Refresh current view
          </button>
          <button
            type="button"
            class="secondary-button danger-outline full-width"
            disabled={signingOut}
            onClick={signOut}
          >
            Sign out
          </button>
        </div>
      </aside>
      <main class="content" id={CONTENT_SCROLL_ID}>
        <header class="content-header">
          <div class="compact-header">
            <p class="eyebrow">Desktop app</p>
            <h1>{current.label}</h1>
            <p class="muted">{current.subtitle}</p>
          </div>
        </header>
        <SectionBoundary key={section}>{view}</SectionBoundary>
      </main>
    </div>
  )
}
