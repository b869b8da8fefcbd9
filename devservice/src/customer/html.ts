// HTML for the customer pages: a tagged template that escapes every value put into it (only
// another Html passes through as it is), and the page frame with the app's branding.
import type { PortalSettings } from "../areas/portal.ts"
import { EMAIL_PATTERN, isWebAddress } from "../values.ts"

export class Html {
  constructor(readonly text: string) {}
}

const ENTITIES: Record<string, string> = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" }

export function escapeHtml(value: string): string {
  return value.replace(/[&<>"']/g, (c) => ENTITIES[c])
}

type Part = Html | string | number | null | undefined | false | readonly Part[]

function render(part: Part): string {
  if (part instanceof Html) return part.text
  if (Array.isArray(part)) return part.map(render).join("")
  if (part === null || part === undefined || part === false) return ""
  return escapeHtml(String(part))
}

export function html(strings: TemplateStringsArray, ...values: Part[]): Html {
  let text = strings[0]
  values.forEach((value, i) => (text += render(value) + strings[i + 1]))
  return new Html(text)
}

// What the pages take from the portal settings. Values are checked again here: a state file or a
// fixture may hold anything.
export interface Brand {
  name: string
  accent: string
  logoUrl: string
  supportEmail: string
}

export const DEFAULT_ACCENT = "#2AAE9B"

export function brandOf(portal: Pick<PortalSettings, "brand_name" | "accent_color" | "logo_url" | "support_email">): Brand {
  return {
    name: portal.brand_name || "Corvane",
    accent: /^#[0-9a-fA-F]{6}$/.test(portal.accent_color) ? portal.accent_color : DEFAULT_ACCENT,
    logoUrl: isWebAddress(portal.logo_url) ? portal.logo_url : "",
    supportEmail: EMAIL_PATTERN.test(portal.support_email) ? portal.support_email : "",
  }
}

const STYLE = `
:root { color-scheme: light; --accent: ACCENT; }
* { box-sizing: border-box; }
body { margin: 0; font: 16px/1.5 system-ui, "DejaVu Sans", sans-serif; color: #1d2430; background: #f4f6f9; overflow-wrap: anywhere; }
header { background: var(--accent); color: #fff; padding: 14px 24px; display: flex; align-items: center; gap: 12px; }
header img { height: 36px; width: auto; max-width: 160px; background: #fff; border-radius: 6px; }
header .brand { font-weight: 700; font-size: 1.2rem; }
main { max-width: 760px; margin: 24px auto; padding: 0 16px; }
section { background: #fff; border-radius: 10px; padding: 20px 24px; margin-bottom: 18px; box-shadow: 0 1px 3px rgba(0,0,0,.08); }
h1 { font-size: 1.6rem; margin: 0 0 8px; } h2 { font-size: 1.2rem; margin: 0 0 12px; }
label { display: block; font-weight: 600; margin: 12px 0 4px; }
input[type=text], input[type=email], select, textarea { width: 100%; padding: 8px 10px; font: inherit; border: 1px solid #b8c0cc; border-radius: 6px; }
textarea { min-height: 120px; }
fieldset { border: 1px solid #d5dae2; border-radius: 8px; padding: 8px 14px; margin: 0; }
.choice { display: flex; gap: 10px; align-items: baseline; font-weight: 400; }
.choice input { flex: none; }
.price { font-weight: 700; white-space: nowrap; }
.muted { color: #5b6576; font-size: .92rem; }
button { margin-top: 16px; font: inherit; font-weight: 600; padding: 9px 18px; border-radius: 6px; border: 1px solid var(--accent); background: var(--accent); color: #fff; cursor: pointer; }
button.secondary { background: #fff; color: #a1262d; border-color: #a1262d; }
.actions { display: flex; gap: 12px; flex-wrap: wrap; }
.actions form { margin: 0; }
.notice { border-left: 4px solid var(--accent); background: #eef7f5; padding: 10px 14px; border-radius: 6px; margin-bottom: 16px; }
.error { border-left-color: #a1262d; background: #fbeeee; }
.key { font: 600 1.15rem/1.4 ui-monospace, "DejaVu Sans Mono", monospace; padding: 10px 14px; background: #f0f2f5; border-radius: 6px; display: inline-block; }
dl { display: grid; grid-template-columns: max-content 1fr; gap: 4px 16px; margin: 0; } dt { color: #5b6576; } dd { margin: 0; }
.message { border-radius: 8px; padding: 10px 14px; margin: 10px 0; white-space: pre-wrap; }
.message.customer { background: #eef1f6; margin-right: 48px; } .message.agent { background: #eaf6f3; margin-left: 48px; }
.message .who { font-size: .85rem; color: #5b6576; white-space: normal; }
ul.options { margin: 0; padding-left: 20px; }
footer { max-width: 760px; margin: 0 auto 32px; padding: 0 16px; }
`

// The whole document. `nonce` lets the one inline stylesheet past the page's content security policy.
export function documentOf(brand: Brand, title: string, main: Html, nonce: string): string {
  const style = STYLE.replace("ACCENT", brand.accent)
  return html`<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>${title} · ${brand.name}</title>
<style nonce="${nonce}">${new Html(style)}</style>
</head>
<body>
<header>${brand.logoUrl ? html`<img src="${brand.logoUrl}" alt="">` : ""}<span class="brand">${brand.name}</span></header>
<main>
${main}
</main>
<footer class="muted">${brand.supportEmail ? html`Questions? Write to <a href="mailto:${brand.supportEmail}">${brand.supportEmail}</a>.` : ""}</footer>
</body>
</html>
`.text
}
