import { useCallback, useEffect, useRef, useState } from "preact/hooks"
import { useAppsList } from "../../foundation/apps"
import { scrollContentToTop } from "../../foundation/browser"
import { Card } from "../../foundation/Card"
import { invalidFields } from "../../foundation/forms"
import { useNavigation, useNavigationRequest } from "../../foundation/navigation"
import { useLoad, useOperation } from "../../foundation/operation"
import { canAdminApp, canEditApp } from "../../foundation/permissions"
import type { SectionProps, TabViews } from "../../foundation/views"
import { createApp, generateKeys, getApp, getIntegrations, listKeys, runKeyAction } from "./api"
import { AppHeader } from "./AppHeader"
import { AppsList, CreateAppCard } from "./AppsList"
import { KeysTab } from "./KeysTab"
import { defaultPrefix, generateBody, generatedNotice, generateBounds, initialGenerateForm, type GenerateForm, type KeyAction } from "./keys"
import { workspaceTabs, type AppDetail, type AppRecord, type KeyRecord, type WorkspaceTab } from "./model"
import { OverviewTab } from "./OverviewTab"
import { WorkspacePanel } from "./WorkspacePanel"

export interface AppsViewProps extends SectionProps {
  // The views of the workspace tabs the operations panel shows, given by the composition root.
  tabViews: Partial<TabViews>
}

// The detail, keys and integrations of one app, stored together and only together.
interface LoadedApp {
  appId: string
  detail: AppDetail
  keys: KeyRecord[]
}

export function AppsView({ token, refreshToken, setMessage, tabViews }: AppsViewProps) {
  const [selectedId, setSelectedId] = useState("")
  const [tab, setTab] = useState<WorkspaceTab>("overview")
  const [name, setName] = useState("")
  const [useCase, setUseCase] = useState("website")
  const [form, setForm] = useState<GenerateForm>(initialGenerateForm)
  const { run, running, copy } = useOperation(setMessage)
  // One busy flag in the design's sense: set while any of the view's operations runs.
  const busy = running()

  const navigation = useNavigation()
  // Async operations need the selection as it is when they finish, not as it was when they started.
  // Coming back to the section, the app shown last is selected again once the list holds it.
  const selected = useRef(navigation.selection()?.appId ?? "")
  const select = (appId: string) => {
    selected.current = appId
    setSelectedId(appId)
  }

  // A link elsewhere (a customer's row, the command palette) opens an app, and a tab of it.
  const pendingTab = useRef<{ appId: string; tab: WorkspaceTab } | null>(null)
  useNavigationRequest(
    (request) => (request.appId ? request : null),
    ({ appId, tab }) => {
      const wanted = workspaceTabs.find((entry) => entry.key === tab)?.key ?? "overview"
      if (appId === selectedId) setTab(wanted)
      else pendingTab.current = { appId: appId!, tab: wanted }
      select(appId!)
    },
  )

  // A failed load keeps the previous list and selection.
  const list = useAppsList(token, setMessage, {
    refreshToken,
    loaded: (list) => {
      const keep = list.some((app) => app.id === selected.current)
      select(keep ? selected.current : (list[0]?.id ?? ""))
    },
  })
  const apps = list.data ?? noApps

  // Only the newest load for the app still selected is shown; a failed load keeps what was shown.
  const appLoad = useLoad<LoadedApp>({
    key: selectedId ? `${token}\n${selectedId}` : null,
    request: async () => {
      const appId = selectedId
      const [detail, keys] = await Promise.all([getApp(token, appId), listKeys(token, appId), getIntegrations(token, appId)])
      return { appId, detail, keys }
    },
    failed: "Failed to load app.",
    setMessage,
    deps: [refreshToken],
    loaded: ({ appId, detail }) => {
      if (appId === selected.current) setForm((form) => ({ ...form, prefix: defaultPrefix(detail.app?.key_prefix) }))
    },
  })
  const loadApp = () => appLoad.reload()

  // The selected app is loaded again even when the list fails to load: its detail and keys must not stay stale.
  const refreshWorkspace = async () => {
    await list.reload()
    if (selected.current) await loadApp()
  }

  useEffect(() => {
    const pending = pendingTab.current
    if (pending?.appId === selectedId) pendingTab.current = null
    setTab(pending?.appId === selectedId ? pending.tab : "overview")
  }, [selectedId, token, refreshToken])

  useEffect(() => {
    scrollContentToTop()
  }, [selectedId, tab])

  // Until its own detail arrives, the selected app is its list entry; another app's detail never shows for it.
  const current = appLoad.data?.appId === selectedId ? appLoad.data : null
  const app = current?.detail.app ?? apps.find((entry) => entry.id === selectedId)
  const keys = current?.keys ?? noKeys

  // The palette offers the tabs and keys of the app shown here, also once the user has moved on.
  const appName = app?.name ?? ""
  useEffect(() => {
    if (!selectedId) return
    navigation.reportSelection({ appId: selectedId, name: appName || selectedId, tabs: workspaceTabs, keys: keys.map((key) => ({ key: key.key ?? "", note: key.note })) })
  }, [selectedId, appName, keys])

  const create = () =>
    run({
      busy: "create",
      request: () => createApp(token, { name, use_case: useCase }),
      ok: "App created.",
      failed: "Failed to create app.",
      then: async (created) => {
        setName("")
        await list.reload()
        if (created.appId !== null) {
          select(created.appId)
          setTab("overview")
        }
      },
    })

  const generate = () => {
    if (invalidFields(generateBounds, form).length > 0) return // the fields already show what is wrong
    return run({
      busy: "generate",
      allowed: selectedId !== "" && canEditApp(app),
      request: () => generateKeys(token, selectedId, generateBody(form)),
      ok: generatedNotice,
      failed: "Failed to generate keys.",
      then: async () => {
        setForm((current) => ({ ...current, note: "" }))
        await loadApp()
      },
    })
  }

  const keyAction = (key: KeyRecord, action: KeyAction) =>
    run({
      busy: `key:${String(key.id)}:${action}`,
      allowed: selectedId !== "" && canAdminApp(app),
      request: () => runKeyAction(token, selectedId, key.id, action),
      ok: "Key updated.",
      failed: "Failed to update key.",
      then: loadApp,
    })

  // Stable callbacks so the keys table is not redrawn for unrelated state changes.
  const keyActionRef = useRef(keyAction)
  keyActionRef.current = keyAction
  const onKeyAction = useCallback((key: KeyRecord, action: KeyAction) => void keyActionRef.current(key, action), [])
  const onField = useCallback((field: keyof GenerateForm, value: string) => setForm((f) => ({ ...f, [field]: value })), [])

  return (
    <div class="content-grid app-grid">
      <div class="stack gap-md">
        <AppsList apps={apps} selectedId={selectedId} onSelect={select} />
        <CreateAppCard name={name} useCase={useCase} busy={busy} onName={setName} onUseCase={setUseCase} onCreate={() => void create()} />
      </div>
      {selectedId ? (
        <div class="stack gap-md">
          <AppHeader
            appId={selectedId}
            app={app}
            detail={current?.detail}
            onCopyId={() => copy(selectedId, "App ID copied.", "Failed to copy the app ID.")}
            onCopyToken={() => copy(String(app?.client_token ?? ""), "Client token copied.", "Failed to copy the client token.")}
          />
          <Card
            title="App workspace"
            note="Run customer portal, growth, checkout, team operations, automation, analytics, modern auth, and releases from one workspace."
          >
            <div class="segment-control" role="tablist" aria-label="Workspace tabs">
              {workspaceTabs.map((entry) => (
                <button
                  type="button"
                  role="tab"
                  key={entry.key}
                  aria-selected={entry.key === tab}
                  class={entry.key === tab ? "secondary-button slim active" : "secondary-button slim"}
                  onClick={() => setTab(entry.key)}
                >
                  {entry.label}
                </button>
              ))}
            </div>
          </Card>
          {tab === "overview" ? (
            <OverviewTab app={app} detail={current?.detail} keyCount={keys.length} integrationsLoaded={current !== null} />
          ) : tab === "keys" ? (
            <KeysTab app={app} keys={keys} form={form} onField={onField} busy={busy} onGenerate={() => void generate()} onKeyAction={onKeyAction} />
          ) : (
            <WorkspacePanel
              key={selectedId}
              token={token}
              appId={selectedId}
              tab={tab}
              keys={keys}
              refreshToken={refreshToken}
              setMessage={setMessage}
              refreshWorkspace={refreshWorkspace}
              tabViews={tabViews}
            />
          )}
        </div>
      ) : (
        <Card title="Apps">
          <p class="inline-note">Create an app or choose an existing one to manage keys and team access.</p>
        </Card>
      )}
    </div>
  )
}

const noKeys: KeyRecord[] = []
const noApps: AppRecord[] = []
