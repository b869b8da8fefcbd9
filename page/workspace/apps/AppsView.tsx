import { useCallback, useEffect, useRef, useState } from "preact/hooks"
import { scrollContentToTop } from "../../foundation/browser"
import { Card } from "../../foundation/Card"
import { invalidFields } from "../../foundation/forms"
import { failureText } from "../../foundation/notices"
import { useOperation } from "../../foundation/operation"
import { canAdminApp, canEditApp } from "../../foundation/permissions"
import type { SectionProps, TabViews } from "../../foundation/views"
import { createApp, generateKeys, getApp, getIntegrations, listApps, listKeys, runKeyAction } from "./api"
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
  const [apps, setApps] = useState<AppRecord[]>([])
  const [selectedId, setSelectedId] = useState("")
  const [loaded, setLoaded] = useState<LoadedApp | null>(null)
  const [tab, setTab] = useState<WorkspaceTab>("overview")
  const [name, setName] = useState("")
  const [useCase, setUseCase] = useState("website")
  const [form, setForm] = useState<GenerateForm>(initialGenerateForm)
  const { run, running, copy, guard } = useOperation(setMessage)
  // One busy flag in the design's sense: set while any of the view's operations runs.
  const busy = running()

  // Async operations need the selection as it is when they finish, not as it was when they started.
  const selected = useRef("")
  const select = (appId: string) => {
    selected.current = appId
    setSelectedId(appId)
  }

  // Reports its own failure; a failed load keeps the previous list and selection.
  async function loadList(): Promise<void> {
    const current = guard.latest("list")
    try {
      const list = await listApps(token)
      if (!current()) return
      setApps(list)
      const keep = list.some((app) => app.id === selected.current)
      select(keep ? selected.current : (list[0]?.id ?? ""))
      if (list.length === 0) setLoaded(null)
    } catch (failure) {
      if (current()) setMessage({ tone: "error", text: failureText(failure, "Failed to load apps.") })
    }
  }

  // Only the newest load for the app still selected may store its results (or report its failure).
  async function loadApp(appId: string): Promise<void> {
    const newest = guard.latest("app")
    const current = () => newest() && appId === selected.current
    if (!appId) {
      setLoaded(null)
      return
    }
    try {
      const [detail, keys] = await Promise.all([getApp(token, appId), listKeys(token, appId), getIntegrations(token, appId)])
      if (!current()) return
      setLoaded({ appId, detail, keys })
      setForm((form) => ({ ...form, prefix: defaultPrefix(detail.app?.key_prefix) }))
    } catch (failure) {
      if (current()) setMessage({ tone: "error", text: failureText(failure, "Failed to load app.") })
    }
  }

  // The selected app is loaded again even when the list fails to load: its detail and keys must not stay stale.
  const refreshWorkspace = async () => {
    await loadList()
    if (selected.current) await loadApp(selected.current)
  }

  useEffect(() => {
    void loadList()
  }, [token, refreshToken])

  useEffect(() => {
    setTab("overview")
    void loadApp(selectedId)
  }, [selectedId, token, refreshToken])

  useEffect(() => {
    scrollContentToTop()
  }, [selectedId, tab])

  // Until its own detail arrives, the selected app is its list entry; another app's detail never shows for it.
  const current = loaded?.appId === selectedId ? loaded : null
  const app = current?.detail.app ?? apps.find((entry) => entry.id === selectedId)
  const keys = current?.keys ?? noKeys

  const create = () =>
    run({
      busy: "create",
      request: () => createApp(token, { name, use_case: useCase }),
      ok: "App created.",
      failed: "Failed to create app.",
      then: async (created) => {
        setName("")
        await loadList()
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
        await loadApp(selected.current)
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
      then: () => loadApp(selected.current),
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
