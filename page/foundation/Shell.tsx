import { useCallback, useEffect, useMemo, useRef, useState } from "preact/hooks"
import { getAccount, logout } from "./account/api"
import { appsFrom, createKnownApps, KnownAppsContext } from "./apps"
import { getOverview } from "./overview/api"
import { AccountView } from "./account/AccountView"
import { CONTENT_SCROLL_ID, revealFocusBelowHeader, scrollContentToTop } from "./browser"
import { failureText } from "./notices"
import { useGuard, useLoad } from "./operation"
import { useOnChange } from "./onChange"
import { NavigationContext, type AppSelection, type Navigation, type NavigationRequest } from "./navigation"
import { isPlainObject } from "./records"
import { OverviewView } from "./overview/OverviewView"
import { product } from "./product"
import { CommandPalette } from "./palette/CommandPalette"
import { SectionBoundary } from "./SectionBoundary"
import { useShellShortcuts } from "./shortcuts"
import type { Account, SetMessage } from "./types"
import type { SectionProps, SettingsSegment, ShellLayout, ShellSection } from "./views"

export interface ShellProps {
  token: string
  account: Account
  setMessage: SetMessage
  onAccountChanged: (account: Account) => void
  onSignOut: () => void
  // The sections and settings segments, from the composition root.
  layout: ShellLayout
  // A request to show one settings segment (the update notice's button); `n` counts requests.
  openSegment?: { key: string; n: number }
}

interface SettingsSwitcherProps extends SectionProps {
  segments: readonly SettingsSegment[]
  settingsTab: string
  setSettingsTab: (tab: string) => void
}

function SettingsSwitcher({ segments, settingsTab, setSettingsTab, ...common }: SettingsSwitcherProps) {
  const shown = segments.find((segment) => segment.key === settingsTab) ?? segments[0]
  const View = shown?.view
  return (
    <div class="stack gap-md">
      <div class="segment-control" role="group" aria-label="Settings">
        {segments.map((item) => (
          <button
            key={item.key}
            type="button"
            class={`secondary-button slim${settingsTab === item.key ? " active" : ""}`}
            aria-pressed={settingsTab === item.key}
            onClick={() => setSettingsTab(item.key)}
          >
            {item.label}
          </button>
        ))}
      </div>
      {View ? <View key={shown.key} {...common} /> : null}
    </div>
  )
}

export function Shell({ token, account, setMessage, onAccountChanged, onSignOut, layout, openSegment }: ShellProps) {
  const { sections } = layout
  const [section, setSection] = useState(sections[0].key)
  const [settingsTab, setSettingsTab] = useState(layout.settings[0]?.key ?? "")
  const current: ShellSection = sections.find((item) => item.key === section) ?? sections[0]

  // Where links inside the page lead. A section picked in the sidebar drops the last request, so a
  // view shown again later does not act on it a second time.
  const [request, setRequest] = useState<NavigationRequest | null>(null)
  const requests = useRef(0)
  const appSelection = useRef<AppSelection | null>(null)
  const navigation = useMemo<Navigation>(
    () => ({
      go(destination) {
        if (!sections.some((item) => item.key === destination.section)) return
        setSection(destination.section)
        if (destination.segment && layout.settings.some((segment) => segment.key === destination.segment)) setSettingsTab(destination.segment)
        setRequest({ ...destination, n: ++requests.current })
      },
      request,
      reportSelection(selection) {
        appSelection.current = selection
      },
      selection: () => appSelection.current,
    }),
    [request, sections, layout.settings],
  )
  // The update notice's button opens its settings segment the same way.
  useEffect(() => {
    const settings = sections.find((item) => item.view === "settings")
    if (!openSegment || !settings || !layout.settings.some((segment) => segment.key === openSegment.key)) return
    navigation.go({ section: settings.key, segment: openSegment.key })
  }, [openSegment?.n])

  const pickSection = (key: string) => {
    setRequest(null)
    setSection(key)
  }

  // The palette gives the focus back to whatever had it when it opened.
  const [paletteOpen, setPaletteOpen] = useState(false)
  const opener = useRef<Element | null>(null)
  const openPalette = () => {
    if (paletteOpen) return
    opener.current = document.activeElement
    setPaletteOpen(true)
  }
  const closePalette = () => {
    setPaletteOpen(false)
    const back = opener.current
    opener.current = null
    // After the shell is interactive again (it is inert while the dialog is open).
    requestAnimationFrame(() => {
      if (back instanceof HTMLElement && back.isConnected && back !== document.body) back.focus()
      else document.querySelector<HTMLElement>(".nav-button[aria-current=\"page\"]")?.focus()
    })
  }
  const [payload, setPayload] = useState<{ account: Account | null }>({ account })
  const [refreshToken, setRefreshToken] = useState(0)
  const [signingOut, setSigningOut] = useState(false)
  const guard = useGuard()
  // The root's account moves on too (the start-up "/me" answer arrives after a fast start).
  useOnChange(account, () => setPayload((current) => (current.account === account ? current : { ...current, account })))

  // The views' account update: the shell's payload and the root follow every change. A call
  // without an account object keeps the one shown rather than dropping the user to sign-in.
  const updateAccount = useCallback(
    (next: Account) => {
      if (!isPlainObject(next) || !guard.alive()) return
      setPayload((current) => ({ ...current, account: next }))
      onAccountChanged(next)
    },
    [onAccountChanged],
  )

  const report = (fallback: string) => (failure: unknown) => {
    if (guard.alive()) setMessage({ tone: "error", text: failureText(failure, fallback) })
  }

  // The apps the overview and the apps lists name, so that the sections that read every app can
  // start on them at once.
  const knownApps = useMemo(createKnownApps, [])
  // Loaded with the token; a refresh (coming back to Overview, the refresh button) words its failure
  // as a refresh, and an overtaken answer never replaces a newer one.
  const overview = useLoad({
    key: token,
    request: () => getOverview(token),
    failed: "Failed to load overview.",
    setMessage,
    loaded: (data) => knownApps.remember(token, appsFrom(data)),
  })
  const refreshOverview = () => void overview.refresh().catch(report("Failed to refresh overview."))

  // The account view's reload: a failure reaches the caller, which reports it with its own texts.
  const refreshAccount = useCallback(async () => {
    const next = await getAccount(token)
    if (next) updateAccount(next)
  }, [token, updateAccount])

  const loadAccount = (fallback: string) => refreshAccount().catch(report(fallback))

  useEffect(() => {
    void loadAccount("Failed to load account.")
  }, [token])

  const firstSection = useRef(true)
  useEffect(() => {
    scrollContentToTop()
    if (firstSection.current) {
      firstSection.current = false
      return
    }
    if (current.view === "overview") refreshOverview()
    if (current.view === "account") void loadAccount("Failed to refresh account.")
  }, [section])

  function refreshCurrentView() {
    if (current.view === "overview") refreshOverview()
    else if (current.view === "account") void loadAccount("Failed to refresh account.")
    else setRefreshToken((n) => n + 1)
  }

  async function signOut() {
    setSigningOut(true)
    // Signing out locally does not depend on the service agreeing.
    await logout(token).catch(() => {})
    onSignOut()
  }

  useShellShortcuts({
    openPalette,
    refresh: refreshCurrentView,
    openSection: (index) => sections[index] && pickSection(sections[index].key),
  })

  const shown = payload.account ?? account
  const common: SectionProps = { token, refreshToken, setMessage }

  let view
  if (current.view === "overview") view = <OverviewView data={overview.data} />
  else if (current.view === "account") {
    view = (
      <AccountView
        token={token}
        payload={payload}
        setMessage={setMessage}
        onAccountChanged={updateAccount}
        refreshAccount={refreshAccount}
      />
    )
  } else if (current.view === "settings") {
    view = <SettingsSwitcher {...common} segments={layout.settings} settingsTab={settingsTab} setSettingsTab={setSettingsTab} />
  } else {
    const View = current.view
    view = <View {...common} />
  }

  return (
    <NavigationContext.Provider value={navigation}>
      <KnownAppsContext.Provider value={knownApps}>
        <div class="shell" inert={paletteOpen}>
          <aside class="sidebar">
            <div class="sidebar-brand surface-soft">
              <p class="eyebrow">{product.name}</p>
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
                  onClick={() => pickSection(item.key)}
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
          <main class="content" id={CONTENT_SCROLL_ID} onFocusIn={revealFocusBelowHeader}>
            <header class="content-header">
              <div class="compact-header">
                <p class="eyebrow">Desktop app</p>
                <h1>{current.label}</h1>
                <p class="muted">{current.subtitle}</p>
              </div>
              <button type="button" class="secondary-button slim palette-button" aria-keyshortcuts="Control+K" onClick={openPalette}>
                Go to…
                <kbd aria-hidden="true">Ctrl K</kbd>
              </button>
            </header>
            <SectionBoundary key={section}>{view}</SectionBoundary>
          </main>
        </div>
        {paletteOpen ? <CommandPalette token={token} layout={layout} setMessage={setMessage} onClose={closePalette} /> : null}
      </KnownAppsContext.Provider>
    </NavigationContext.Provider>
  )
}
