// Tokens against cross-site form posts. Each browser gets a random id in a SameSite=Strict cookie;
// a form carries an HMAC of that id and the address it posts to, under a key of this service run.
// A post is taken only when its token matches the cookie it arrives with: another site can neither
// read a page's token nor send the cookie along.
import { createHmac, randomBytes, timingSafeEqual } from "node:crypto"
import type { IncomingMessage } from "node:http"

export const FORM_COOKIE = "corvane_form"
const ID_PATTERN = /^[A-Za-z0-9_-]{32,64}$/

export function browserId(req: IncomingMessage): string {
  for (const part of (req.headers.cookie ?? "").split(";")) {
    const [name, ...value] = part.trim().split("=")
    if (name === FORM_COOKIE && ID_PATTERN.test(value.join("="))) return value.join("=")
  }
  return ""
}

export function newBrowserId(): string {
  return randomBytes(24).toString("base64url")
}

export function cookieHeader(id: string): string {
  return `${FORM_COOKIE}=${id}; Path=/; HttpOnly; SameSite=Strict`
}

export class FormTokens {
  readonly #key = randomBytes(32)

  issue(browser: string, action: string): string {
    return createHmac("sha256", this.#key).update(`${browser}\n${action}`).digest("base64url")
  }

  accepts(browser: string, action: string, token: string): boolean {
    if (!browser || !token) return false
    const want = Buffer.from(this.issue(browser, action))
    const got = Buffer.from(token)
    return want.length === got.length && timingSafeEqual(want, got)
  }
}
