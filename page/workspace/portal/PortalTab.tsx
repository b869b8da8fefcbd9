// The Portal tab: the customer-facing portal's addresses, its branding and customer settings, and the
// support tickets with their conversations.
import { useCallback, useMemo, useState } from "preact/hooks"
import { Card, TableCard } from "../../foundation/Card"
import { Field, formKit } from "../../foundation/Field"
import { openServicePage } from "../../foundation/browser"
import { dashIfEmpty, titleCaseCode } from "../../foundation/format"
import { useOnChange } from "../../foundation/onChange"
import { useMarkedOperation, useOperation } from "../../foundation/operation"
import { statusTone } from "../../foundation/permissions"
import type { RowFilter } from "../../foundation/table/filter"
import type { TableColumn } from "../../foundation/table/WindowedTable"
import type { TabProps } from "../../foundation/views"
import { replyToTicket, savePortal, setTicketStatus } from "./api"
import {
  canManagePortal,
  canWorkTickets,
  copiedAddress,
  isCustomerMessage,
  pickerColour,
  portalAddress,
  portalBody,
  readPortal,
  settingsSignature,
  shownStatus,
  ticketCustomer,
  ticketStatuses,
  ticketTitle,
  type PortalSettings,
  type Ticket,
} from "./model"

const TICKET_COLUMNS: TableColumn[] = [{ title: "Ticket" }, { title: "Conversation" }, { title: "Reply" }]

// Other parts of the page open the Portal tab on a customer's tickets through the "tickets" key.
const ticketFilter: RowFilter<Ticket> = {
  label: "Filter tickets",
  placeholder: "Subject, customer, e-mail or status",
  noun: ["ticket", "tickets"],
  texts: (ticket) => [ticketTitle(ticket), ticket.customer_name, ticket.customer_email, titleCaseCode(ticket.status), titleCaseCode(ticket.priority)],
  findKey: "tickets",
}

export function PortalTab({ token, appId, workspace, setMessage, reload, refreshWorkspace }: TabProps) {
  const ops = useOperation(setMessage)
  const portal = useMemo(() => readPortal(workspace), [workspace])
  const mayManage = canManagePortal(workspace.app)
  const mayWork = canWorkTickets(workspace.app)

  // The form follows the record only when the app or one of the twelve settings changes, so an
  // unsaved edit survives a reload that a ticket action causes.
  const [form, setForm] = useState<PortalSettings>(portal.settings)
  useOnChange(`${appId}\n${settingsSignature(portal.settings)}`, () => setForm(portal.settings))
  const set = <K extends keyof PortalSettings>(name: K, value: PortalSettings[K]) => setForm((current) => ({ ...current, [name]: value }))

  const submit = (event: Event) => {
    event.preventDefault()
    void ops.run({
      busy: "portal-save",
      allowed: mayManage,
      request: () => savePortal(token, appId, portalBody(form)),
      ok: "Customer portal settings saved.",
      failed: "Failed to save portal.",
      then: async () => {
        await reload()
        await refreshWorkspace()
      },
    })
  }

  // ---- tickets ------------------------------------------------------------------------------------

  // One ticket at a time is busy: starting a reply or status change on another ticket moves the mark.
  const [replies, setReplies] = useState<Record<string, string>>({})
  const { marker: busyTicket, runMarked: ticketOperation } = useMarkedOperation(ops, mayWork)

  const sendReply = useCallback(
    (ticket: Ticket, text: string) => {
      const trimmed = text.trim()
      if (!trimmed) return
      ticketOperation(ticket.id, {
        request: () => replyToTicket(token, appId, ticket.id, trimmed),
        ok: "Reply sent.",
        failed: "Failed to send reply.",
        then: async () => {
          setReplies((current) => ({ ...current, [ticket.id]: "" }))
          await reload()
        },
      })
    },
    [token, appId, reload, ticketOperation],
  )

  const changeStatus = useCallback(
    (ticket: Ticket, status: string) =>
      ticketOperation(ticket.id, {
        request: () => setTicketStatus(token, appId, ticket.id, status),
        ok: "Ticket status updated.",
        failed: "Failed to update ticket status.",
        then: () => reload(),
      }),
    [token, appId, reload, ticketOperation],
  )

  const renderTicket = useCallback(
    (ticket: Ticket) => (
      <TicketRow
        ticket={ticket}
        reply={replies[ticket.id] ?? ""}
        may={mayWork}
        busy={busyTicket === ticket.id}
        onReplyInput={(text) => setReplies((current) => ({ ...current, [ticket.id]: text }))}
        onSend={() => sendReply(ticket, replies[ticket.id] ?? "")}
        onStatus={(status) => changeStatus(ticket, status)}
      />
    ),
    [replies, mayWork, busyTicket, sendReply, changeStatus],
  )

  const address = portalAddress(portal)

  return (
    <div class="stack gap-md">
      <Card
        title="Customer-facing portal"
        aside={
          <div class="badge-row">
            <span class="badge-chip">{`${portal.ticket_count} tickets`}</span>
            <span class={`pill ${portal.settings.enabled ? "ok" : "warn"}`}>{portal.settings.enabled ? "Portal live" : "Portal disabled"}</span>
          </div>
        }
      >
        <div class="button-row">
          <button type="button" class="secondary-button" onClick={() => openServicePage(address)}>
            Open portal
          </button>
          <button type="button" class="secondary-button" onClick={() => openServicePage(portal.store_url)}>
            Open store
          </button>
          <button
            type="button"
            class="secondary-button"
            onClick={() => ops.copy(copiedAddress(address), "Portal URL copied.", "Failed to copy the portal URL.")}
          >
            Copy portal URL
          </button>
          <button
            type="button"
            class="secondary-button"
            onClick={() => ops.copy(copiedAddress(portal.store_url), "Store URL copied.", "Failed to copy the store URL.")}
          >
            Copy store URL
          </button>
        </div>
      </Card>

      <SettingsForm form={form} set={set} may={mayManage} onSubmit={submit} />

      <TableCard
        title="Support tickets"
        aside={<span class={`pill ${mayWork ? "ok" : "warn"}`}>{mayWork ? "Support tools enabled" : "Read-only support view"}</span>}
        tableClass="ticket-table-wrap"
        filter={ticketFilter}
        columns={TICKET_COLUMNS}
        rows={portal.tickets}
        rowKey={ticketKey}
        renderRow={renderTicket}
        empty="No tickets yet"
        rowHeight={320}
      />
    </div>
  )
}

const ticketKey = (ticket: Ticket) => ticket.id

interface SettingsFormProps {
  form: PortalSettings
  set: <K extends keyof PortalSettings>(name: K, value: PortalSettings[K]) => void
  may: boolean
  onSubmit: (event: Event) => void
}

function SettingsForm({ form, set, may, onSubmit }: SettingsFormProps) {
  const kit = formKit({ form, onField: set, disabled: !may })
  return (
    <Card title="Branding and customer settings">
      <form class="stack gap-md" onSubmit={onSubmit} noValidate>
        <div class="content-grid two-up">
          {kit.text("brand_name", "Brand name")}
          {kit.text("support_email", "Support email")}
          {kit.text("hero_title", "Hero title")}
          <Field label="Accent color">
            {(control) => (
              <input
                {...control}
                type="color"
                class="portal-colour"
                value={pickerColour(form.accent_color)}
                disabled={!may}
                onInput={(event) => set("accent_color", event.currentTarget.value)}
              />
            )}
          </Field>
          {kit.text("logo_url", "Logo URL", { placeholder: "https://cdn.example.com/logo.png" })}
          {kit.text("custom_domain", "Custom domain", { placeholder: "portal.example.com" })}
          {kit.text("slug", "Portal slug")}
          {kit.check("enabled", "Portal enabled")}
        </div>
        {kit.area("hero_text", "Hero copy")}
        <div class="badge-row">
          {kit.check("device_trust_enabled", "Device trust")}
          {kit.check("passkeys_enabled", "Passkeys")}
          {kit.check("sso_enabled", "Team SSO handoff")}
        </div>
        <div class="button-row">
          <button type="submit" class="primary-button" disabled={!may}>
            Save
          </button>
          {may ? null : <span class="inline-note">Portal settings are read-only for your current role.</span>}
        </div>
      </form>
    </Card>
  )
}

interface TicketRowProps {
  ticket: Ticket
  reply: string
  may: boolean
  busy: boolean
  onReplyInput: (text: string) => void
  onSend: () => void
  onStatus: (status: string) => void
}

function TicketRow({ ticket, reply, may, busy, onReplyInput, onSend, onStatus }: TicketRowProps) {
  const stored = shownStatus(ticket)
  return (
    <>
      <td>
        <div class="stack gap-sm">
          <strong>{ticketTitle(ticket)}</strong>
          <span class="muted small">{`${ticketCustomer(ticket)} · Updated ${dashIfEmpty(ticket.updated_at)}`}</span>
          <div class="badge-row">
            <span class={`pill ${statusTone(ticket.status)}`}>{titleCaseCode(ticket.status)}</span>
            <span class="badge-chip">{titleCaseCode(ticket.priority)}</span>
          </div>
        </div>
      </td>
      <td>
        <div class="stack gap-sm">
          {ticket.messages.map((message) => (
            <div key={message.id} class={`ops-message-bubble ${isCustomerMessage(message) ? "customer" : "agent"}`}>
              <span class="muted small">{`${titleCaseCode(message.author_type)} · ${dashIfEmpty(message.created_at)}`}</span>
              <span class="ticket-message-body">{dashIfEmpty(message.body)}</span>
            </div>
          ))}
        </div>
      </td>
      <td>
        <div class="stack gap-sm">
          <Field label="Status">
            {(control) => (
              <select
                {...control}
                value={stored}
                disabled={!may || busy}
                onChange={(event) => {
                  const chosen = event.currentTarget.value
                  // The choice shows the stored status until the reloaded record says otherwise.
                  event.currentTarget.value = stored
                  onStatus(chosen)
                }}
              >
                {ticketStatuses.map((status) => (
                  <option key={status} value={status}>
                    {titleCaseCode(status)}
                  </option>
                ))}
              </select>
            )}
          </Field>
          <Field label="Reply">
            {(control) => <textarea {...control} value={reply} disabled={!may} onInput={(event) => onReplyInput(event.currentTarget.value)} />}
          </Field>
          <div class="button-row">
            <button type="button" class="primary-button" disabled={!may || busy || reply.trim() === ""} onClick={onSend}>
              {busy ? "Sending..." : "Send reply"}
            </button>
          </div>
        </div>
      </td>
    </>
  )
}
