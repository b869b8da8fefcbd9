// @vitest-environment jsdom
// Opening service pages: whatever text a record holds, only an http or https address opens, and
// anything that is not a web address stays a path on the service origin.
import { afterEach, describe, expect, it, vi } from "vitest"
import { serviceOrigin } from "./api"
import { copyText, openServicePage } from "./browser"

afterEach(() => vi.restoreAllMocks())

function opened(address: string): string | undefined {
  const open = vi.spyOn(window, "open").mockReturnValue(null)
  openServicePage(address)
  expect(open.mock.calls.length).toBeLessThanOrEqual(1)
  const call = open.mock.calls[0]
  if (call) expect(call.slice(1)).toEqual(["_blank", "noopener,noreferrer"])
  return call?.[0] as string | undefined
}

describe("openServicePage with hostile or odd addresses", () => {
  it.each([
    "javascript:alert(1)",
    "JavaScript:alert(document.cookie)",
    " javascript:alert(1)",
    "data:text/html,<script>alert(1)</script>",
    "file:///etc/passwd",
    "vbscript:msgbox(1)",
    "corvane://localhost/index.html",
    "mailto:someone@example.com",
    "//evil.example/x",
    "/\\evil.example/x",
    "@evil.example",
    "ht\ttps://evil.example",
  ])("%j opens as a path on the service origin", (address) => {
    const url = opened(address)
    expect(url).toBeDefined()
    const parsed = new URL(url!)
    expect(parsed.origin).toBe(new URL(serviceOrigin).origin)
    expect(["http:", "https:"]).toContain(parsed.protocol)
  })

  it.each(["https://portal.example.com/", "HTTP://Example.com/a?b=1#c"])("%j opens unchanged", (address) => {
    expect(opened(address)).toBe(address)
  })

  it("opens nothing for an empty address", () => {
    expect(opened("")).toBeUndefined()
  })
})

describe("openServicePage and copyText", () => {
  it.each([
    { address: "portal/x", want: `${serviceOrigin}/portal/x` },
    { address: "/portal/x", want: `${serviceOrigin}/portal/x` },
    { address: "HTTPS://Example.com/a", want: "HTTPS://Example.com/a" },
    { address: "http://example.com", want: "http://example.com" },
  ])("openServicePage($address) opens a detached window", ({ address, want }) => {
    const open = vi.spyOn(window, "open").mockReturnValue(null)
    openServicePage(address)
    expect(open).toHaveBeenCalledWith(want, "_blank", "noopener,noreferrer")
  })


  it("swallows a refused clipboard write", async () => {
    const writeText = vi.fn().mockRejectedValue(new DOMException("denied", "NotAllowedError"))
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true })
    const unhandled = vi.fn()
    process.on("unhandledRejection", unhandled)
    expect(() => copyText("")).not.toThrow()
    await new Promise((ok) => setTimeout(ok, 10))
    process.off("unhandledRejection", unhandled)
    expect(writeText).toHaveBeenCalledWith("")
    expect(unhandled).not.toHaveBeenCalled()
  })

  it.each([
    ["takes the text", () => Promise.resolve(), true],
    ["refuses", () => Promise.reject(new DOMException("denied", "NotAllowedError")), false],
  ])("tells its caller when the clipboard %s", async (_name, write, accepted) => {
    Object.defineProperty(navigator, "clipboard", { value: { writeText: vi.fn(write) }, configurable: true })
    await expect(copyText("key")).resolves.toBe(accepted)
  })

})
