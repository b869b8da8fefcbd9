// Side effects on the browser: the clipboard, new windows and the shell's scrolling region.
import { serviceOrigin } from "./api"

// Must be called straight from the click handler, before any await: the webview only grants the
// clipboard inside a user gesture. Never rejects: resolves true when the clipboard took the text and
// false when it refused, so the caller can confirm at once and take the confirmation back.
export function copyText(text: string): Promise<boolean> {
  try {
    const clipboard = globalThis.navigator?.clipboard
    if (clipboard?.writeText) {
      return clipboard.writeText(text).then(
        () => true,
        () => false,
      )
    }
  } catch {
    // fall through to the selection-based copy
  }
  return Promise.resolve(copyWithSelection(text))
}

function copyWithSelection(text: string): boolean {
  let area: HTMLTextAreaElement | undefined
  try {
    area = document.createElement("textarea")
    area.value = text
    area.setAttribute("readonly", "")
    area.style.position = "fixed"
    area.style.opacity = "0"
    document.body.appendChild(area)
    area.select()
    return document.execCommand("copy")
  } catch {
    return false
  } finally {
    area?.remove()
  }
}

// A web address (http or https, any letter case) stays as it is; anything else is a path on the
// service, so "javascript:", "file:" or "data:" texts from a record become harmless paths there.
export function servicePageUrl(address: string): string {
  if (/^https?:\/\//i.test(address)) return address
  return serviceOrigin + (address.startsWith("/") ? "" : "/") + address
}

// Whether the text, as the webview reads it, is an http or https address.
function isWebAddress(text: string): boolean {
  try {
    const url = new URL(text, document.baseURI)
    return url.protocol === "http:" || url.protocol === "https:"
  } catch {
    return false
  }
}

// Like copyText, call it directly in the click handler: new windows need the user gesture. The host
// hands web addresses to the system browser; nothing but an http or https address is ever opened.
export function openServicePage(address: string | null | undefined): void {
  if (!address) return
  const url = servicePageUrl(address)
  if (!isWebAddress(url)) return
  window.open(url, "_blank", "noopener,noreferrer")
}

export const CONTENT_SCROLL_ID = "shell-content"

export function scrollContentToTop(): void {
  const content = document.getElementById(CONTENT_SCROLL_ID)
  if (!content) return
  if (typeof content.scrollTo === "function") content.scrollTo({ top: 0, left: 0, behavior: "instant" as ScrollBehavior })
  else {
    content.scrollTop = 0
    content.scrollLeft = 0
  }
}

// The content's header sticks over the top of the content. A browser leaves a focused control where
// it is once part of it is in sight, so a tall field reached with Shift+Tab could stay half under
// the header; this brings it below the header (the content's scroll-padding keeps the room).
export function revealFocusBelowHeader(event: FocusEvent): void {
  const content = event.currentTarget as HTMLElement | null
  const target = event.target as HTMLElement | null
  const header = content?.querySelector(".content-header")
  if (!content || !target || !header || target === content || header.contains(target)) return
  if (typeof target.scrollIntoView !== "function") return
  if (target.getBoundingClientRect().top < header.getBoundingClientRect().bottom) target.scrollIntoView({ block: "nearest" })
}


// Hands received bytes to the webview as a file download; the temporary link and its object address
// are released right after.
export function saveDownload(blob: Blob, fileName: string): void {
  const href = URL.createObjectURL(blob)
  const link = document.createElement("a")
  link.href = href
  link.download = fileName
  link.style.display = "none"
  document.body.appendChild(link)
  try {
    link.click()
  } finally {
    link.remove()
    URL.revokeObjectURL(href)
  }
}
