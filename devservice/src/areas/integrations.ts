// Alert channels of an app: a webhook, a Discord channel and a Telegram chat, and which events they get.
import { accessFlags } from "../access.ts"
import { appRoute, type AppCall, type Area } from "../area.ts"
import type { Json } from "../values.ts"

export interface IntegrationSettings {
  webhook_url: string
  discord_webhook_url: string
  telegram_bot_token: string
  telegram_chat_id: string
  bot_alert_prefix: string
  bot_alert_events: string[]
}

const botEventOptions = [
  { code: "security_alert", label: "Security alerts", locked: true },
  { code: "key_generated", label: "Keys generated", locked: false },
  { code: "key_revoked", label: "Key revoked or paused", locked: false },
  { code: "order_paid", label: "Order paid", locked: false },
  { code: "order_failed", label: "Order failed", locked: false },
  { code: "ticket_opened", label: "Support ticket opened", locked: false },
  { code: "release_published", label: "Release published", locked: false },
  { code: "approval_requested", label: "Approval requested", locked: false },
]

function integrations({ app, access }: AppCall): Json {
  const flags = accessFlags(access)
  const settings: IntegrationSettings = { ...app.integrations }
  // The bot token and the Discord webhook address are credentials: only people who may change the
  // settings see them.
  if (!flags.can_edit) {
    settings.telegram_bot_token = ""
    settings.discord_webhook_url = ""
  }
  const base = `/api/dashboard/v1/apps/${encodeURIComponent(app.id)}/integrations`
  return {
    app: {
      id: app.id, name: app.name, access_role: flags.access_role, access_label: flags.access_label,
      can_edit: flags.can_edit, is_owner: flags.is_owner,
    },
    integrations: { ...settings, bot_event_options: botEventOptions.map((o) => ({ ...o })) },
    bot_api: {
      test_endpoint: `${base}/test`,
      notify_endpoint: `${base}/notify`,
      sample_test_payload: { channel: "both", title: "Bot connection test", message: "Your Corvane bot connection is working." },
      sample_notify_payload: {
        channel: "both", event: "custom_alert", title: "Manual alert", message: "Something needs a look.",
        metadata: { customer: "demo", source: "backend" },
      },
    },
  }
}

export const integrationsArea: Area = {
  name: "integrations",
  routes: [appRoute("GET", "/apps/:id/integrations", integrations)],
  blankApp: () => ({
    integrations: {
      webhook_url: "",
      discord_webhook_url: "",
      telegram_bot_token: "",
      telegram_chat_id: "",
      bot_alert_prefix: "",
      bot_alert_events: ["security_alert"],
    },
  }),
  seedApp(app, fixture) {
    app.integrations = { ...app.integrations, ...fixture.integrations }
  },
}
