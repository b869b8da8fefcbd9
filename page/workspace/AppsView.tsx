import { useCallback, useEffect, useRef, useState } from "preact/hooks"
import { apiRequest } from "../foundation/api"
import { canAdminApp, canEditApp, copyText, failureText, messageOr, scrollContentToTop } from "../foundation/helpers"
import type { SetMessage } from "../foundation/types"
import { AppHeader } from "./AppHeader"
import { AppsList, CreateAppCard } from "./AppsList"
import { KeysTab } from "./KeysTab"
import { defaultPrefix, generateBody, generatedNotice, initialGenerateForm, invalidFields, type GenerateForm, type KeyAction } from "./keys"
import {
  appPath,
  appsFrom,
  keysFrom,
  pathSegment,
  workspaceTabs,
  type AppDetail,
  type AppRecord,
  type KeyRecord,
  type WorkspaceTab,
} from "./model"
import { OverviewTab } from "./OverviewTab"
import { WorkspacePanel } from "./WorkspacePanel"

export interface AppsViewProps {
  token: string
  refreshToken: number
  setMessage: SetMessage
}

// The detail, keys and integrations of one app, stored together and only together.
interface LoadedApp {
  appId: string
  detail: AppDetail
  keys: KeyRecord[]
}

export function AppsView({ token, refreshToken, setMessage }: AppsViewProps) {
  const [apps, setApps] = useState<AppRecord[]>([])
  const [selectedId, setSelectedId] = useState("")
  const [loaded, setLoaded] = useState<LoadedApp | null>(null)
  const [tab, setTab] = useState<WorkspaceTab>("overview")
  const [name, setName] = useState("")
  const [useCase, setUseCase] = useState("website")
  const [busy, setBusy] = useState(false)
  const [form, setForm] = useState<GenerateForm>(initialGenerateForm)

  // Async operations need the selection as it is when they finish, not as it was when they started.
  const selected = useRef("")
  const appLoads = useRef(0)
  const select = (appId: string) => {
    selected.current = appId
    setSelectedId(appId)
  }

  // Resolves to the selection after the load (undefined when it failed); reports its own failure.
  async function loadList(): Promise<string | undefined> {
    try {
      const list = appsFrom(await apiRequest("/apps", { token }))
      setApps(list)
      const keep = list.some((app) => app.id === selected.current)
      select(keep ? selected.current : (list[0]?.id ?? ""))
      if (list.length === 0) setLoaded(null)
      return selected.current
    } catch (failure) {
      setMessage({ tone: "error", text: failureText(failure, "Failed to load apps.") })
      return undefined
    }
  }

  // Only the newest load for the app still selected may store its results (or report its failure).
  async function loadApp(appId: string): Promise<void> {
    const load = ++appLoads.current
    const stale = () => load !== appLoads.current || appId !== selected.current
    if (!appId) {
      setLoaded(null)
      return
    }
    try {
      const [detail, keys] = await Promise.all([
        apiRequest<AppDetail>(appPath(appId), { token }),
        apiRequest(appPath(appId, "keys"), { token }),
        apiRequest(appPath(appId, "integrations"), { token }),
      ])
      if (stale()) return
      setLoaded({ appId, detail: detail && typeof detail === "object" ? detail : {}, keys: keysFrom(keys) })
      setForm((current) => ({ ...current, prefix: defaultPrefix(detail?.app?.key_prefix) }))
    } catch (failure) {
      if (!stale()) setMessage({ tone: "error", text: failureText(failure, "Failed to load app.") })
    }
  }

  const refreshWorkspace = async () => {
    const appId = await loadList()
    if (appId) await loadApp(appId)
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

  async function createApp() {
    setMessage(null)
    setBusy(true)
    try {
      const body = await apiRequest<{ app?: { id?: unknown } }>("/apps", { method: "POST", token, body: { name, use_case: useCase } })
      setMessage({ tone: "ok", text: messageOr(body, "App created.") })
      setName("")
      await loadList()
      const newId = body?.app?.id
      if (newId !== undefined && newId !== null && newId !== "") {
        select(String(newId))
        setTab("overview")
      }
    } catch (failure) {
      setMessage({ tone: "error", text: failureText(failure, "Failed to create app.") })
    } finally {
      setBusy(false)
    }
  }

  async function generateKeys() {
    if (!selectedId || !canEditApp(app)) return
    if (invalidFields(form).length > 0) return // the fields already show what is wrong
    setMessage(null)
    setBusy(true)
    try {
      const body = await apiRequest(appPath(selectedId, "keys", "generate"), { method: "POST", token, body: generateBody(form) })
      setMessage({ tone: "ok", text: generatedNotice(body) })
      setForm((current) => ({ ...current, note: "" }))
      await loadApp(selected.current)
    } catch (failure) {
      setMessage({ tone: "error", text: failureText(failure, "Failed to generate keys.") })
    } finally {
      setBusy(false)
    }
  }

  async function runKeyAction(key: KeyRecord, action: KeyAction) {
    if (!selectedId || !canAdminApp(app)) return
    setMessage(null)
    setBusy(true)
    try {
      const body = await apiRequest(appPath(selectedId, "keys", pathSegment(key.id), action), { method: "POST", token })
      setMessage({ tone: "ok", text: messageOr(body, "Key updated.") })
      await loadApp(selected.current)
    } catch (failure) {
      setMessage({ tone: "error", text: failureText(failure, "Failed to update key.") })
    } finally {
      setBusy(false)
    }
  }

  // Stable callbacks so the keys table is not redrawn for unrelated state changes.
  const keyActionRef = useRef(runKeyAction)
  keyActionRef.current = runKeyAction
  const onKeyAction = useCallback((key: KeyRecord, action: KeyAction) => void keyActionRef.current(key, action), [])
  const onField = useCallback((field: keyof GenerateForm, value: string) => setForm((f) => ({ ...f, [field]: value })), [])

  return (
    <div class="content-grid app-grid">
      <div class="stack gap-md">
        <AppsList apps={apps} selectedId={selectedId} onSelect={select} />
        <CreateAppCard name={name} useCase={useCase} busy={busy} onName={setName} onUseCase={setUseCase} onCreate={() => void createApp()} />
      </div>
      {selectedId ? (
        <div class="stack gap-md">
          <AppHeader
            appId={selectedId}
            app={app}
            detail={current?.detail}
            onCopyId={() => {
              copyText(selectedId)
              setMessage({ tone: "ok", text: "App ID copied." })
            }}
            onCopyToken={() => {
              copyText(String(app?.client_token ?? ""))
              setMessage({ tone: "ok", text: "Client token copied." })
            }}
          />
          <section class="surface-card section-card stack gap-md">
            <div class="compact-header">
              <h3>App workspace</h3>
              <p class="inline-note">
                Run customer portal, growth, checkout, team operations, automation, analytics, modern auth, and releases from one
                workspace.
              </p>
            </div>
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
          </section>
          {tab === "overview" ? (
            <OverviewTab app={app} detail={current?.detail} keyCount={keys.length} integrationsLoaded={current !== null} />
          ) : tab === "keys" ? (
            <KeysTab app={app} keys={keys} form={form} onField={onField} busy={busy} onGenerate={() => void generateKeys()} onKeyAction={onKeyAction} />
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
            />
          )}
        </div>
      ) : (
        <section class="surface-card section-card stack gap-md">
          <h3>Apps</h3>
          <p class="inline-note">Create an app or choose an existing one to manage keys and team access.</p>
        </section>
      )}
    </div>
  )
}

const noKeys: KeyRecord[] = []
