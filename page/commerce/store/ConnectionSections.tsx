// The store view's two top sections: the providers' status cards and the connection cards kept on
// this computer.
import { useId } from "preact/hooks"
import { Card } from "../../foundation/Card"
import { Field } from "../../foundation/Field"
import { titleCaseCode } from "../../foundation/format"
import {
  canClearConnection,
  lastSavedNote,
  providerFieldLabels,
  providerLabels,
  providerPlaceholders,
  providerStatus,
  readyCount,
  statusCards,
  storeProviders,
  type ConnectionSet,
  type ProviderEntry,
  type StoreConnection,
  type StoreProvider,
} from "./connections"
import type { StoreSummary } from "./model"

export function StoreSummarySection({ summary, providers, set }: { summary: StoreSummary; providers: ProviderEntry[]; set: ConnectionSet }) {
  return (
    <Card
      title="Store"
      aside={
        <div class="badge-row">
          <span class="badge-chip">{`${summary.product_count} products`}</span>
          <span class="badge-chip">{`$${summary.revenue_usd} revenue`}</span>
          <span class="badge-chip">{`${summary.pending_orders} pending`}</span>
        </div>
      }
    >
      <div class="store-status-grid">
        {statusCards(providers, set).map((card) => (
          <div key={card.code} class="ops-stat-card" data-provider={card.code}>
            <span class="small muted">{card.label}</span>
            <strong>{card.statusText}</strong>
            <div class="badge-row">
              <span class={`pill ${card.tone}`}>{card.hostedLabel}</span>
              {card.modeLabel ? <span class="badge-chip">{card.modeLabel}</span> : null}
            </div>
            <span class="small muted">{card.note}</span>
          </div>
        ))}
      </div>
    </Card>
  )
}

type TextField = "account_label" | "public_key" | "secret_key" | "webhook_secret" | "notes"

export interface ConnectionActions {
  edit: (provider: StoreProvider, field: keyof StoreConnection, value: string | boolean) => void
  save: (provider: StoreProvider) => void
  copy: (provider: StoreProvider) => void
  clear: (provider: StoreProvider) => void
}

export interface StoreConnectionsProps {
  set: ConnectionSet
  providers: ProviderEntry[]
  canManageStore: boolean
  // False until the app's stored set has been read: nothing can be changed before.
  ready: boolean
  actions: ConnectionActions
}

export function StoreConnectionsSection({ set, providers, canManageStore, ready, actions }: StoreConnectionsProps) {
  return (
    <Card
      title="Store connections"
      aside={
        <div class="badge-row">
          <span class="badge-chip">{`${readyCount(set)} saved locally`}</span>
          <span class={`pill ${canManageStore ? "ok" : "warn"}`}>{canManageStore ? "Editable" : "Read-only"}</span>
        </div>
      }
    >
      <div class="content-grid two-up">
        {storeProviders.map((provider) => (
          <ConnectionCard
            key={provider}
            provider={provider}
            record={set[provider]}
            entry={providers.find((entry) => entry.code === provider)}
            editable={canManageStore && ready}
            actions={actions}
          />
        ))}
      </div>
    </Card>
  )
}

interface ConnectionCardProps {
  provider: StoreProvider
  record: StoreConnection
  entry: ProviderEntry | undefined
  editable: boolean
  actions: ConnectionActions
}

function ConnectionCard({ provider, record, entry, editable, actions }: ConnectionCardProps) {
  const heading = useId()
  const label = providerLabels[provider]
  const texts = providerFieldLabels[provider]
  const placeholders = providerPlaceholders[provider]
  const status = providerStatus(record, entry)
  const textField = (field: TextField, fieldLabel: string, placeholder: string, masked = false) => (
    <Field label={fieldLabel}>
      {(control) => (
        <input
          {...control}
          type={masked ? "password" : "text"}
          autoComplete="off"
          spellcheck={false}
          value={record[field]}
          placeholder={placeholder}
          disabled={!editable}
          onInput={(event) => actions.edit(provider, field, event.currentTarget.value)}
        />
      )}
    </Field>
  )
  return (
    <article class="integration-card" aria-labelledby={heading}>
      <div class="section-header">
        <div class="stack gap-sm">
          <strong id={heading}>{label}</strong>
          <span class="small muted">
            {entry?.hosted ? "Hosted checkout scaffold available for this provider." : "Connection scaffold ready."}
          </span>
        </div>
        <div class="badge-row">
          <span class={`pill ${status.tone}`}>{status.cardText}</span>
          <span class="badge-chip">{titleCaseCode(record.mode)}</span>
        </div>
      </div>
      <div class="content-grid two-up">
        <label class="checkbox-row">
          <input
            type="checkbox"
            checked={record.enabled}
            disabled={!editable}
            onChange={(event) => actions.edit(provider, "enabled", event.currentTarget.checked)}
          />
          <span>Enabled</span>
        </label>
        <Field label="Mode">
          {(control) => (
            <select
              {...control}
              value={record.mode}
              disabled={!editable}
              onChange={(event) => actions.edit(provider, "mode", event.currentTarget.value === "live" ? "live" : "test")}
            >
              <option value="test">Test</option>
              <option value="live">Live</option>
            </select>
          )}
        </Field>
        {textField("account_label", texts.account, placeholders.account)}
        {textField("public_key", texts.public, placeholders.public)}
        {textField("secret_key", texts.secret, placeholders.secret, true)}
        {textField("webhook_secret", texts.webhook, placeholders.webhook, true)}
      </div>
      <Field label="Notes">
        {(control) => (
          <textarea
            {...control}
            rows={3}
            value={record.notes}
            placeholder="Anything you need to remember about this provider setup."
            disabled={!editable}
            onInput={(event) => actions.edit(provider, "notes", event.currentTarget.value)}
          />
        )}
      </Field>
      <div class="button-row">
        <button type="button" class="primary-button" disabled={!editable} onClick={() => actions.save(provider)}>
          Save connection
        </button>
        <button type="button" class="secondary-button" onClick={() => actions.copy(provider)}>
          Copy JSON
        </button>
        <button
          type="button"
          class="secondary-button slim danger-outline"
          disabled={!editable || !canClearConnection(record)}
          onClick={() => actions.clear(provider)}
        >
          Clear
        </button>
      </div>
      <p class="inline-note">{lastSavedNote(record)}</p>
    </article>
  )
}
