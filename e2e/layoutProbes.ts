// Measurements the layout tests take inside the page: sideways overflow, text spilling out of its
// box, the keyboard focus and its mark, and the contrast of text and control edges against what is
// actually painted behind them (every colour stop of every gradient underneath, opacity included).
//
// installProbes runs in the browser (page.addInitScript), so it must not reference anything outside
// its own body. The shim keeps the helper names the TypeScript loader adds from breaking it there.
export const nameShim = "globalThis.__name = globalThis.__name || ((target) => target)"

type Rgba = [number, number, number, number]

export interface Overflow {
  what: string
  detail: string
}

export interface ContrastItem {
  kind: "text" | "placeholder" | "field edge" | "active edge"
  text: string
  ratio: number
  needed: number
  where: string
}

export interface FocusCheck {
  what: string
  problems: string[]
}

export interface LayoutProbes {
  sidewaysOverflow(): Overflow[]
  contrast(): ContrastItem[]
  focused(): FocusCheck | null
  describe(element: Element): string
}

declare global {
  interface Window {
    layoutProbes: LayoutProbes
  }
}

export function installProbes(): void {
  // Focused fields show the accent border, or the error border when they are marked invalid.
  const FIELD_FOCUS_BORDERS = ["rgb(96, 165, 250)", "rgb(251, 113, 133)"]

  function parseColor(text: string): Rgba {
    const m = /rgba?\(([^)]+)\)/.exec(text)
    if (!m) return [0, 0, 0, 0]
    const parts = m[1].split(/[\s,/]+/).filter(Boolean).map(Number)
    return [parts[0], parts[1], parts[2], parts.length > 3 ? parts[3] : 1]
  }

  // Source over destination; the destination is always opaque here.
  function over(top: Rgba, below: Rgba): Rgba {
    const a = top[3]
    return [top[0] * a + below[0] * (1 - a), top[1] * a + below[1] * (1 - a), top[2] * a + below[2] * (1 - a), 1]
  }

  function mix(inner: Rgba, base: Rgba, amount: number): Rgba {
    return over([inner[0], inner[1], inner[2], amount], base)
  }

  function luminance(c: Rgba): number {
    const channel = (v: number) => {
      const s = v / 255
      return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4
    }
    return 0.2126 * channel(c[0]) + 0.7152 * channel(c[1]) + 0.0722 * channel(c[2])
  }

  function ratio(a: Rgba, b: Rgba): number {
    const [x, y] = [luminance(a), luminance(b)].sort((p, q) => q - p)
    return (x + 0.05) / (y + 0.05)
  }

  // The background layers of one element, bottom first; a gradient layer may paint any of its stops
  // under a given point, so it contributes each of them.
  function layers(style: CSSStyleDeclaration): Rgba[][] {
    const result: Rgba[][] = []
    const color = parseColor(style.backgroundColor)
    if (color[3] > 0) result.push([color])
    const image = style.backgroundImage
    if (image && image !== "none") {
      const gradients: string[] = []
      let depth = 0
      let start = 0
      for (let i = 0; i < image.length; i++) {
        if (image[i] === "(") depth++
        else if (image[i] === ")") depth--
        else if (image[i] === "," && depth === 0) {
          gradients.push(image.slice(start, i))
          start = i + 1
        }
      }
      gradients.push(image.slice(start))
      for (const layer of gradients.reverse()) {
        if (!/gradient\(/.test(layer)) continue
        const stops = (layer.match(/rgba?\([^)]*\)/g) ?? []).map(parseColor)
        if (stops.length > 0) result.push(stops)
      }
    }
    return result
  }

  interface Paint {
    color: Rgba
    groups: { opacity: number; base: Rgba }[]
  }

  // Every colour that may be painted at the element's box, from the canvas up to the element
  // itself (its own background included unless `own` is false).
  function paints(element: Element, own = true): Paint[] {
    const chain: Element[] = []
    for (let node: Element | null = own ? element : element.parentElement; node; node = node.parentElement) chain.unshift(node)
    let states: Paint[] = [{ color: [255, 255, 255, 1], groups: [] }]
    for (const node of chain) {
      const style = getComputedStyle(node)
      const opacity = Number(style.opacity)
      if (opacity < 1) states = states.map((s) => ({ color: s.color, groups: [...s.groups, { opacity, base: s.color }] }))
      for (const candidates of layers(style)) {
        const next = new Map<string, Paint>()
        for (const s of states) {
          for (const c of candidates) {
            const color = over(c, s.color)
            const key = color.map((v) => v.toFixed(1)).join() + "|" + s.groups.map((g) => g.base.join()).join(";")
            next.set(key, { color, groups: s.groups })
          }
        }
        states = [...next.values()].slice(0, 96)
      }
    }
    return states
  }

  // The contrast of two colours painted inside the paint's opacity groups, as they reach the screen.
  function onScreen(p: Paint, fg: Rgba, bg: Rgba): number {
    for (const g of [...p.groups].reverse()) {
      fg = mix(fg, g.base, g.opacity)
      bg = mix(bg, g.base, g.opacity)
    }
    return ratio(fg, bg)
  }

  // The lowest contrast of a colour drawn on the element (text, or an edge) against the paint under it.
  function lowest(element: Element, ink: Rgba, own = true): number {
    return Math.min(...paints(element, own).map((p) => onScreen(p, over(ink, p.color), p.color)))
  }

  function visible(element: Element): boolean {
    const style = getComputedStyle(element)
    if (style.visibility !== "visible" || style.display === "none") return false
    const rect = element.getBoundingClientRect()
    return rect.width > 0 && rect.height > 0
  }

  // WCAG leaves inactive controls out: a disabled control and the text of its label.
  function inactive(element: Element): boolean {
    if (element.closest("button:disabled, fieldset:disabled, [aria-disabled='true']")) return true
    if ((element as HTMLInputElement).disabled) return true
    const label = element.closest("label")
    return Boolean(label?.querySelector("input:disabled, select:disabled, textarea:disabled") && label.matches(".checkbox-chip, .checkbox-row"))
  }

  function isLarge(style: CSSStyleDeclaration): boolean {
    const size = parseFloat(style.fontSize)
    return size >= 24 || (size >= 18.66 && Number(style.fontWeight) >= 700)
  }

  function where(element: Element): string {
    const view = document.querySelector(".content-header h1")?.textContent ?? "signed-out screen"
    return `${view}: ${describe(element)}`
  }

  function describe(element: Element): string {
    const classes = typeof element.className === "string" && element.className ? "." + element.className.trim().split(/\s+/).join(".") : ""
    const name =
      element.getAttribute("aria-label") ??
      (element as HTMLInputElement).labels?.[0]?.textContent ??
      element.textContent ??
      ""
    return `${element.tagName.toLowerCase()}${classes} "${name.trim().replace(/\s+/g, " ").slice(0, 48)}"`
  }

  const FIELD = "input:not([type='checkbox']):not([type='radio']):not([type='hidden']), select, textarea"
  const PICTOGRAPH = /^[\p{Extended_Pictographic}\uFE0F\u200D\s]+$/u

  function contrast(): ContrastItem[] {
    const items: ContrastItem[] = []
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT)
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const text = node.textContent?.trim() ?? ""
      const parent = node.parentElement
      if (!text || !parent || PICTOGRAPH.test(text) || parent.closest("option, script, style")) continue
      if (!visible(parent) || inactive(parent)) continue
      const range = document.createRange()
      range.selectNodeContents(node)
      if ([...range.getClientRects()].every((r) => r.width === 0 || r.height === 0)) continue
      const style = getComputedStyle(parent)
      const needed = isLarge(style) ? 3 : 4.5
      items.push({ kind: "text", text: text.slice(0, 60), ratio: lowest(parent, parseColor(style.color)), needed, where: where(parent) })
    }
    for (const field of document.querySelectorAll(FIELD)) {
      if (!visible(field) || inactive(field)) continue
      const style = getComputedStyle(field)
      const input = field as HTMLInputElement
      const value = field.tagName === "SELECT" ? "" : input.value
      if (!value && input.placeholder) {
        const ink = parseColor(getComputedStyle(field, "::placeholder").color)
        items.push({ kind: "placeholder", text: input.placeholder.slice(0, 60), ratio: lowest(field, ink), needed: isLarge(style) ? 3 : 4.5, where: where(field) })
      } else if (value && input.type !== "color") {
        items.push({ kind: "text", text: value.slice(0, 60), ratio: lowest(field, parseColor(style.color)), needed: isLarge(style) ? 3 : 4.5, where: where(field) })
      }
      // The edge is what shows where the field is: against the card around it.
      const edge = parseColor(style.borderTopColor)
      items.push({ kind: "field edge", text: describe(field), ratio: lowestOnFill(field, edge), needed: 3, where: where(field) })
    }
    for (const active of document.querySelectorAll("button.active, [role='tab'][aria-selected='true']")) {
      if (!visible(active) || inactive(active) || active.classList.contains("primary-button")) continue
      const edge = parseColor(getComputedStyle(active).borderTopColor)
      items.push({ kind: "active edge", text: describe(active), ratio: lowestOnFill(active, edge), needed: 3, where: where(active) })
    }
    return items
  }

  // An edge is painted over the element's own background (which reaches under the border); it has
  // to stand out from what surrounds the element.
  function lowestOnFill(element: Element, edge: Rgba): number {
    let worst = Infinity
    const outside = paints(element, false)
    const own = layers(getComputedStyle(element))
    for (const p of outside) {
      let fills: Rgba[] = [p.color]
      for (const candidates of own) fills = fills.flatMap((f) => candidates.map((c) => over(c, f)))
      for (const fill of fills) worst = Math.min(worst, onScreen(p, over(edge, fill), p.color))
    }
    return worst
  }

  // Boxes that scroll or clip, as seen on screen (inside their borders and scroll bars).
  function clipBoxes(element: Element): { box: DOMRect | { left: number; top: number; right: number; bottom: number }; by: Element }[] {
    const boxes = []
    for (let node = element.parentElement; node && node !== document.documentElement; node = node.parentElement) {
      const style = getComputedStyle(node)
      if (style.overflowX === "visible" && style.overflowY === "visible") continue
      const r = node.getBoundingClientRect()
      const left = r.left + node.clientLeft
      const top = r.top + node.clientTop
      boxes.push({ box: { left, top, right: left + node.clientWidth, bottom: top + node.clientHeight }, by: node })
    }
    boxes.push({ box: { left: 0, top: 0, right: innerWidth, bottom: innerHeight }, by: document.documentElement })
    return boxes
  }

  function focused(): FocusCheck | null {
    const element = document.activeElement
    if (!element || element === document.body || element === document.documentElement) return null
    const problems: string[] = []
    const style = getComputedStyle(element)
    const isField = element.matches(FIELD)
    let ring: number
    if (isField) {
      const marked = FIELD_FOCUS_BORDERS.includes(style.borderTopColor)
      if (!marked || style.boxShadow === "none") problems.push(`no focus mark (border ${style.borderTopColor}, shadow ${style.boxShadow})`)
      ring = 3
    } else {
      const width = parseFloat(style.outlineWidth)
      if (style.outlineStyle === "none" || width < 2) problems.push(`no focus outline (${style.outlineStyle} ${style.outlineWidth})`)
      else {
        const shown = lowest(element, parseColor(style.outlineColor), false)
        if (shown < 3) problems.push(`focus outline contrast ${shown.toFixed(2)}:1`)
      }
      ring = Math.max(0, width + parseFloat(style.outlineOffset || "0"))
    }
    const r = element.getBoundingClientRect()
    // The control and its ring, as far as the boxes checked so far let it show.
    const shown = { left: r.left - ring, top: r.top - ring, right: r.right + ring, bottom: r.bottom + ring }
    // At the edges of a scrolling box the browser leaves a control alone once enough of it is in
    // sight (about 32 px), so there it only has to be that much in sight. The sticky header is
    // different: it is laid over the content, and nothing of the control may be under it.
    const enough = (size: number) => Math.min(24, size)
    for (const { box, by } of clipBoxes(element)) {
      const hidden: string[] = []
      if (by.classList.contains("content") && !element.closest(".content-header")) {
        const header = by.querySelector(".content-header")
        const below = header ? header.getBoundingClientRect().bottom : box.top
        if (shown.top < below - 0.5) hidden.push(`under the sticky header by ${(below - shown.top).toFixed(1)}px`)
      }
      const tall = Math.min(shown.bottom, box.bottom) - Math.max(shown.top, box.top)
      const wide = Math.min(shown.right, box.right) - Math.max(shown.left, box.left)
      if (tall < enough(shown.bottom - shown.top)) hidden.push(`out of sight above or below (${Math.max(0, tall).toFixed(1)}px showing)`)
      if (wide < enough(shown.right - shown.left)) hidden.push(`out of sight to the side (${Math.max(0, wide).toFixed(1)}px showing)`)
      if (hidden.length) problems.push(`hidden by ${describe(by).slice(0, 40)}: ${hidden.join(", ")}`)
      shown.left = Math.max(shown.left, box.left)
      shown.right = Math.min(shown.right, box.right)
      shown.top = Math.max(shown.top, box.top)
      shown.bottom = Math.min(shown.bottom, box.bottom)
    }
    return { what: describe(element), problems }
  }

  // Whether a box between the element and the outer box clips it (a table or code block that scrolls).
  function clippedBelow(element: Element, outer: Element): boolean {
    for (let node = element.parentElement; node && node !== outer; node = node.parentElement) {
      if (getComputedStyle(node).overflowX !== "visible") return true
    }
    return false
  }

  // Scroll boxes that can move sideways though nothing in them is meant to, and boxes whose
  // content reaches past their own edges (text spilling out of a button or a card).
  function sidewaysOverflow(): Overflow[] {
    const found: Overflow[] = []
    const scrollers = document.querySelectorAll("html, body, #root, .app-root, .app-body, .auth-shell, .shell, .sidebar, .nav-stack, .content")
    for (const box of scrollers) {
      if (box.scrollWidth > box.clientWidth) found.push({ what: describe(box).slice(0, 60), detail: `scrolls sideways: ${box.scrollWidth} px of content in ${box.clientWidth} px` })
    }
    // WebKit counts a box that reaches into the content's side padding, plus that padding, as
    // content to scroll to; Chromium does not. Either way nothing may reach there.
    const content = document.querySelector(".content")
    if (content) {
      const style = getComputedStyle(content)
      const r = content.getBoundingClientRect()
      const left = r.left + content.clientLeft + parseFloat(style.paddingLeft)
      const right = r.left + content.clientLeft + content.clientWidth - parseFloat(style.paddingRight)
      for (const inner of content.querySelectorAll("*")) {
        if (!visible(inner) || clippedBelow(inner, content) || getComputedStyle(inner).position === "fixed") continue
        const box = inner.getBoundingClientRect()
        if (box.right > right + 1 || box.left < left - 1) {
          found.push({ what: describe(inner).slice(0, 60), detail: "reaches into the content's side padding" })
          break
        }
      }
      for (const pseudo of ["::before", "::after"]) {
        const p = getComputedStyle(content, pseudo)
        const inFlow = p.position === "static" || p.position === "relative" || p.position === "sticky"
        if (p.content !== "none" && inFlow && (parseFloat(p.marginLeft) < 0 || parseFloat(p.marginRight) < 0)) {
          found.push({ what: `.content${pseudo}`, detail: "reaches into the content's side padding" })
        }
      }
    }
    const holders = document.querySelectorAll(
      "button, .surface-card, .surface-soft, .section-card, .hero-list-item, .pill, .badge-chip, .empty-note, .ops-message-bubble, " +
        ".integration-card, .channel-card, .member-row, .ops-stat-card, .ops-list-row, .ops-ticket-card, .ops-preview-card, " +
        ".team-callout, .hero-stat, .metric-card, .mini-stat, .value-block, .checkbox-chip, .sidebar, .content-header, .titlebar",
    )
    for (const holder of holders) {
      if (!visible(holder)) continue
      const outer = holder.getBoundingClientRect()
      const vertical = holder.matches("button")
      for (const inner of holder.querySelectorAll("*")) {
        if (!visible(inner) || inner.closest(".table-wrap, .code-block") !== holder.closest(".table-wrap, .code-block")) continue
        const position = getComputedStyle(inner).position
        if (position === "fixed" || position === "sticky") continue
        const r = inner.getBoundingClientRect()
        const spills: string[] = []
        if (r.right > outer.right + 1) spills.push(`${(r.right - outer.right).toFixed(0)} px right`)
        if (r.left < outer.left - 1) spills.push(`${(outer.left - r.left).toFixed(0)} px left`)
        if (vertical && r.bottom > outer.bottom + 1) spills.push(`${(r.bottom - outer.bottom).toFixed(0)} px below`)
        if (vertical && r.top < outer.top - 1) spills.push(`${(outer.top - r.top).toFixed(0)} px above`)
        if (spills.length) {
          found.push({ what: `${describe(inner).slice(0, 50)} in ${describe(holder).slice(0, 50)}`, detail: `reaches ${spills.join(", ")} past it` })
          break
        }
      }
    }
    return found
  }

  window.layoutProbes = { sidewaysOverflow, contrast, focused, describe }
}
