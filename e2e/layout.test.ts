// Layout and readability of every view in Chromium at the window's smallest size (1024 × 760) and
// its opening size (1320 × 920), measured from the laid-out page (boxes and computed styles):
// nothing scrolls sideways, the sidebar entries keep their height and the list scrolls instead,
// the keyboard focus is never hidden (under the sticky header or a scrolling box's edge) and always
// marked, and text and control edges meet WCAG AA contrast.
//
// Besides the real views, every view walk ends with a gallery of the theme's kinds that views still
// to come will compose (chips, bubbles, check box chips, colour and date fields, tables…).
import assert from "node:assert/strict"
import { after, before, describe, it, type TestContext } from "node:test"
import type { Page } from "playwright-core"
import { api, demo, openSection, signInThroughPage, startStack, type Stack } from "./harness.ts"
import { installProbes, nameShim, type ContrastItem } from "./layoutProbes.ts"

const SIZES = [
  { width: 1024, height: 760 },
  { width: 1320, height: 920 },
] as const
type Size = (typeof SIZES)[number]
const sizeName = (size: Size) => `${size.width} × ${size.height}`

// An address-like name with no place to break: it must wrap inside its card, not widen it.
const LONG_NAME = "storefront-" + "x7".repeat(34) // the service allows 80 characters

let stack: Stack

before(async () => {
  stack = await startStack()
  const session = await api("/auth/login", { body: { identifier: demo.email, password: demo.password, device_name: "e2e" } })
  await api("/apps", { token: session.token, body: { name: LONG_NAME, use_case: "website" } })
})
after(async () => {
  await stack?.stop()
})

async function openPage(size: Size): Promise<Page & { errors: string[] }> {
  // Reduced motion: the views are measured where they come to rest, not half-way through fading in.
  const page = await stack.newPage({ viewport: size, reducedMotion: "reduce" })
  await page.addInitScript(nameShim)
  await page.addInitScript(installProbes)
  await page.goto(stack.pageUrl)
  return page
}

async function signedIn(size: Size): Promise<Page & { errors: string[] }> {
  const page = await openPage(size)
  await signInThroughPage(page, demo.email, demo.password)
  return page
}

async function settle(page: Page): Promise<void> {
  // The pointer rests on the title bar, so no hover lift shows in what is measured.
  await page.mouse.move(1, 1)
  await page.locator(".loading-card").first().waitFor({ state: "detached", timeout: 10_000 }).catch(() => {})
  // Whatever still fades in or moves has come to rest (endless animations aside).
  await page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((animation) => animation.effect?.getComputedTiming().iterations !== Infinity)
        .map((animation) => animation.finished.catch(() => {})),
    ),
  )
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))))
  await page.waitForTimeout(120)
}

async function dismissNotice(page: Page): Promise<void> {
  const close = page.getByRole("button", { name: "Dismiss notification" })
  if (await close.count()) await close.click()
}

// The theme's kinds that the views still to come compose, in one card of the current view.
const GALLERY = `
<section class="surface-card section-card stack gap-md" id="kinds-gallery">
  <div class="section-header">
    <div class="compact-header"><p class="eyebrow">Kinds</p><h3>Store connections</h3><p class="inline-note">Saved on this computer.</p></div>
    <div class="badge-row"><span class="badge-chip">3 saved locally</span><span class="pill ok">Editable</span></div>
  </div>
  <div class="badge-row"><span class="pill ok">Enabled</span><span class="pill warn">Paused</span><span class="pill error">Revoked</span><span class="pill">Neutral</span></div>
  <div class="button-row">
    <button type="button" class="primary-button">Save connection</button>
    <button type="button" class="secondary-button">Copy JSON</button>
    <button type="button" class="secondary-button slim danger-outline">Clear</button>
    <button type="button" class="primary-button" disabled>Saving...</button>
    <button type="button" class="secondary-button slim danger-outline" disabled>Deleting...</button>
    <a href="#kinds-gallery">Open portal</a>
  </div>
  <div class="segment-control" role="tablist" aria-label="Channels">
    <button type="button" role="tab" aria-selected="true" class="secondary-button slim active">Stable</button>
    <button type="button" role="tab" aria-selected="false" class="secondary-button slim">Beta</button>
  </div>
  <button type="button" class="list-button active"><span class="app-list-meta"><strong>Stable</strong><span class="small muted">1.4.2</span></span><span class="app-list-side"><span class="badge-chip">100%</span></span></button>
  <div class="content-grid two-up">
    <label><span>Account</span><input placeholder="acct_1234567890" /></label>
    <label><span>Mode</span><select><option>Test</option><option>Live</option></select></label>
    <label><span>Starts at</span><input type="datetime-local" /></label>
    <label><span>Accent color</span><input type="color" value="#2aae9b" /></label>
    <label><span>Release notes</span><textarea placeholder="What changed in this release"></textarea></label>
    <label><span>Manifest JSON</span><textarea class="mono-input">{ "files": [] }</textarea></label>
    <label><span>Rollout</span><input aria-invalid="true" value="140" /></label>
    <label class="inline-field"><span>Inspect key</span><select><option>NEB-7K2Q</option></select></label>
  </div>
  <div class="checkbox-grid">
    <label class="checkbox-chip checked"><input type="checkbox" checked /><span>Key revoked</span></label>
    <label class="checkbox-chip"><input type="checkbox" /><span>Order paid</span></label>
    <label class="checkbox-chip locked"><input type="checkbox" checked disabled /><span>Security alert</span></label>
    <label class="checkbox-row"><input type="radio" name="kinds-radio" checked /><span>Percent</span></label>
  </div>
  <div class="ops-ticket-card">
    <div class="ops-list-main"><div><strong>Cannot activate</strong><p class="small muted">Ana · Updated 2026-11-02</p></div><span class="pill warn">Open</span></div>
    <div class="ops-message-bubble customer"><strong class="small">Customer · 2026-11-02</strong><p>The key says it is paused.</p></div>
    <div class="ops-message-bubble agent"><strong class="small">Agent · 2026-11-03</strong><p>Resumed it for you.</p></div>
  </div>
  <div class="content-grid two-up">
    <div class="integration-card"><div class="channel-card-header"><strong>Webhook</strong><span class="pill warn">Not set</span></div><p class="muted mono">https://hooks.example.test/${"a1b2".repeat(40)}</p></div>
    <div class="team-callout"><strong>Invite your team</strong><span class="muted">Roles decide what each teammate may change.</span></div>
  </div>
  <div class="stat-grid four-up">
    <div class="metric-card"><span class="metric-label">Orders</span><strong class="metric-value">128</strong><span class="metric-sub">12 pending</span></div>
    <div class="mini-stat"><span>Revenue</span><strong>$1,204.00</strong></div>
    <div class="hero-stat"><span>Tickets</span><strong>4</strong></div>
    <div class="value-block"><span class="muted">Customer</span><strong>-</strong><button type="button" class="secondary-button slim">Copy</button></div>
  </div>
  <div class="hero-stat-grid">
    <div class="hero-stat"><span>Keys</span><strong>3</strong></div><div class="hero-stat"><span>Users</span><strong>2</strong></div><div class="hero-stat"><span>Sessions</span><strong>3</strong></div>
  </div>
  <div class="content-grid app-grid"><div class="surface-soft">Apps list</div><div class="surface-soft">Workspace</div></div>
  <div class="hero-panel"><div class="hero-list"><div class="hero-list-item"><strong>Fraud queue</strong><span>Orders held for review.</span></div></div></div>
  <div class="empty-note">No tickets yet.</div>
  <pre class="code-block compact-code">{ "event": "key.revoked", "app": "${"n".repeat(120)}" }</pre>
  <ul class="feature-list"><li>Staged rollout</li><li>Rollback history</li></ul>
  <div class="table-wrap"><table><thead><tr><th>When</th><th>Channel</th><th>Version</th><th>Rollout</th><th>Gates</th><th>Actions</th></tr></thead>
  <tbody><tr><td>2026-11-02T09:15:00Z</td><td>Stable</td><td class="mono">1.4.2</td><td>100%</td><td>tier: pro, region: eu-west-1, cohort: early-adopters</td><td><button type="button" class="secondary-button slim">Rollback</button></td></tr></tbody></table></div>
</section>`

async function showGallery(page: Page): Promise<void> {
  await page.evaluate((html) => {
    document.getElementById("kinds-gallery")?.remove()
    document.querySelector(".content-header")!.insertAdjacentHTML("afterend", html)
  }, GALLERY)
  await settle(page)
}

// Calls visit once per view: every section, every workspace tab, every Settings segment, and
// finally the kinds gallery.
async function eachSignedInView(page: Page, visit: (view: string) => Promise<void>): Promise<void> {
  const sections = await page.getByRole("navigation", { name: "Sections" }).locator(".nav-label").allTextContents()
  assert.ok(sections.length >= 7, `sections: ${sections}`)
  for (const section of sections) {
    await openSection(page, section)
    await settle(page)
    const tabs = page.getByRole("tablist", { name: "Workspace tabs" }).getByRole("tab")
    const segments = page.getByRole("group", { name: "Settings" }).getByRole("button")
    if (await tabs.count()) {
      for (const name of await tabs.allTextContents()) {
        await page.getByRole("tab", { name, exact: true }).click()
        await settle(page)
        await visit(`${section} › ${name}`)
      }
    } else if (await segments.count()) {
      for (const name of await segments.allTextContents()) {
        await page.getByRole("group", { name: "Settings" }).getByRole("button", { name, exact: true }).click()
        await settle(page)
        await visit(`${section} › ${name}`)
      }
    } else {
      await visit(section)
    }
  }
  await openSection(page, sections[0])
  await showGallery(page)
  await visit("kinds gallery")
}

async function eachSignedOutView(page: Page, visit: (view: string) => Promise<void>): Promise<void> {
  const modes = page.getByRole("group", { name: "Access mode" }).getByRole("button")
  for (const name of await modes.allTextContents()) {
    await page.getByRole("group", { name: "Access mode" }).getByRole("button", { name, exact: true }).click()
    await settle(page)
    await visit(`sign-in › ${name}`)
  }
}

describe("layout at the smallest and the opening window size", () => {
  for (const size of SIZES) {
    it(`nothing scrolls sideways or spills out of its box at ${sizeName(size)}`, async () => {
      const page = await signedIn(size)
      const problems: string[] = []
      const check = async (view: string) => {
        for (const found of await page.evaluate(() => window.layoutProbes.sidewaysOverflow())) problems.push(`${view}: ${found.what} ${found.detail}`)
      }
      await eachSignedInView(page, check)

      // The app whose name cannot break, opened in the workspace.
      await openSection(page, "Apps")
      await page.getByRole("button", { name: new RegExp(LONG_NAME) }).click()
      await page.getByRole("heading", { name: LONG_NAME, level: 2 }).waitFor()
      await settle(page)
      await check("Apps › long app name")

      const signedOut = await openPage(size)
      await eachSignedOutView(signedOut, async (view) => {
        for (const found of await signedOut.evaluate(() => window.layoutProbes.sidewaysOverflow())) problems.push(`${view}: ${found.what} ${found.detail}`)
      })
      assert.deepEqual(problems, [])
      assert.deepEqual(page.errors, [])
    })

    it(`sidebar entries keep at least 56 px and the list scrolls at ${sizeName(size)}`, async () => {
      const page = await signedIn(size)
      const sidebar = await page.evaluate(() => {
        const list = document.querySelector(".nav-stack")!
        const entries = [...list.querySelectorAll(".nav-button")].map((button) => {
          const box = button.getBoundingClientRect()
          const spill = [...button.querySelectorAll("*")].some((inner) => {
            const r = inner.getBoundingClientRect()
            return r.bottom > box.bottom + 0.5 || r.top < box.top - 0.5 || r.right > box.right + 0.5
          })
          return { label: button.querySelector(".nav-label")?.textContent, height: box.height, spill }
        })
        const actions = document.querySelector(".sidebar-actions")!.getBoundingClientRect()
        return {
          entries,
          overflowY: getComputedStyle(list).overflowY,
          scrolls: list.scrollHeight > list.clientHeight,
          actionsBottom: actions.bottom,
        }
      })
      for (const entry of sidebar.entries) {
        assert.ok(entry.height >= 56, `${entry.label} is ${entry.height} px high`)
        assert.equal(entry.spill, false, `${entry.label}: its text spills out of the button`)
      }
      assert.equal(sidebar.overflowY, "auto")
      assert.ok(sidebar.actionsBottom <= size.height, "the sidebar actions stay inside the window")
      if (size.height === 760) assert.ok(sidebar.scrolls, "at 760 px the list has more entries than room, so it scrolls")

      // The last entry can be scrolled to and used.
      const last = page.getByRole("navigation", { name: "Sections" }).getByRole("button").last()
      await last.scrollIntoViewIfNeeded()
      const [entry, list] = await Promise.all([last.boundingBox(), page.locator(".nav-stack").boundingBox()])
      assert.ok(entry && list && entry.y >= list.y - 0.5 && entry.y + entry.height <= list.y + list.height + 0.5)
      await last.click()
      await page.locator(".content-header h1", { hasText: "Settings" }).waitFor()
    })

    it(`keyboard focus is marked and never hidden, in both Tab directions, at ${sizeName(size)}`, async () => {
      const problems: string[] = []
      const walk = async (page: Page, view: string) => {
        for (const key of ["Tab", "Shift+Tab"]) {
          await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur())
          for (let step = 0; step < 300; step++) {
            await page.keyboard.press(key)
            const found = await page.evaluate(() => {
              const mark = document.activeElement as HTMLElement | null
              const check = window.layoutProbes.focused()
              if (!check || !mark) return null
              mark.dataset.focusSeen = (Number(mark.dataset.focusSeen ?? 0) + 1).toString()
              return { ...check, seen: Number(mark.dataset.focusSeen) }
            })
            // Past the last control the focus leaves the page; a control seen again closes the round.
            if (!found || found.seen > 1) break
            for (const problem of found.problems) problems.push(`${view} (${key}): ${found.what}: ${problem}`)
          }
          await page.evaluate(() => document.querySelectorAll("[data-focus-seen]").forEach((e) => e.removeAttribute("data-focus-seen")))
        }
      }
      const page = await signedIn(size)
      await dismissNotice(page)
      await eachSignedInView(page, (view) => walk(page, view))
      const signedOut = await openPage(size)
      await eachSignedOutView(signedOut, (view) => walk(signedOut, view))
      assert.deepEqual(problems, [])
    })

    it(`text and control edges meet WCAG AA contrast at ${sizeName(size)}`, async (t: TestContext) => {
      const items: (ContrastItem & { view: string })[] = []
      const collect = (page: Page) => async (view: string) => {
        for (const item of await page.evaluate(() => window.layoutProbes.contrast())) items.push({ ...item, view })
      }
      // The sign-in screen with an error notice over it, then the shell with its "Signed in." notice.
      const signedOut = await openPage(size)
      await signedOut.getByLabel("Email or username").fill(demo.email)
      await signedOut.getByLabel("Password", { exact: true }).fill("not the password")
      await signedOut.getByRole("button", { name: "Sign in", exact: true }).click()
      await signedOut.getByRole("alert").waitFor()
      await collect(signedOut)("sign-in with an error notice")
      await eachSignedOutView(signedOut, collect(signedOut))
      const page = await signedIn(size)
      await page.getByRole("status").waitFor()
      await collect(page)("overview with an ok notice")
      await eachSignedInView(page, collect(page))

      assert.ok(items.filter((item) => item.kind === "text").length > 500, "the walk saw the views' text")
      const lowestOf = (kind: ContrastItem["kind"], filter: (item: ContrastItem) => boolean = () => true) =>
        items.filter((item) => item.kind === kind && filter(item)).reduce((low, item) => (item.ratio < low.ratio ? item : low))
      const text = lowestOf("text")
      const primary = lowestOf("text", (item) => /button\.primary-button/.test(item.where))
      t.diagnostic(`lowest text contrast ${text.ratio.toFixed(2)}:1 — "${text.text}" (${text.view}; ${text.where})`)
      t.diagnostic(`lowest primary button label ${primary.ratio.toFixed(2)}:1 — "${primary.text}"`)
      for (const kind of ["placeholder", "field edge", "active edge"] as const) {
        const low = lowestOf(kind)
        t.diagnostic(`lowest ${kind} ${low.ratio.toFixed(2)}:1 — ${low.text} (${low.view})`)
      }
      const failing = items
        .filter((item) => item.ratio < item.needed)
        .map((item) => `${item.view}: ${item.kind} "${item.text}" ${item.ratio.toFixed(2)}:1 < ${item.needed}:1 (${item.where})`)
      assert.deepEqual([...new Set(failing)], [])
    })
  }
})

describe("the content header", () => {
  it("stays in the content's width and covers what scrolls under it", async () => {
    for (const size of SIZES) {
      const page = await signedIn(size)
      await openSection(page, "Apps")
      await settle(page)
      const box = await page.evaluate(() => {
        const content = document.querySelector(".content")!
        content.scrollTop = 400
        const header = content.querySelector(".content-header")!.getBoundingClientRect()
        const view = content.getBoundingClientRect()
        const backing = getComputedStyle(content.querySelector(".content-header")!, "::before")
        return {
          header: header.top - view.top,
          padding: parseFloat(getComputedStyle(content).paddingTop),
          scrollWidth: content.scrollWidth,
          clientWidth: content.clientWidth,
          backing: backing.boxShadow,
        }
      })
      assert.ok(Math.abs(box.header - box.padding) < 0.5, `the header sticks below the top padding (${box.header} px)`)
      assert.equal(box.scrollWidth, box.clientWidth, `${sizeName(size)}: content ${box.scrollWidth} px in ${box.clientWidth} px`)
      assert.match(box.backing, /0px 0px 0px 40px/, "the backing reaches 2.5rem beyond each side")
    }
  })
})

// Each width below names what its breakpoint changes; the host window never gets narrower than
// 1024 px, so the narrow ones show up under zoom.
describe("breakpoints", () => {
  const columns = (page: Page, selector: string) =>
    page.evaluate((s) => getComputedStyle(document.querySelector(s)!).gridTemplateColumns.split(" ").length, selector)
  const px = (page: Page, selector: string, property: string) =>
    page.evaluate(([s, p]) => parseFloat(getComputedStyle(document.querySelector(s)!).getPropertyValue(p)), [selector, property])

  it("change the layout at 1360, 1120, 920, 760 and 560 px and not a pixel before", async () => {
    const page = await signedIn({ width: 1400, height: 900 })
    await dismissNotice(page)
    await showGallery(page)
    // A notice banner to measure, as the page would show one.
    await page.evaluate(() => document.querySelector(".app-root")!.insertAdjacentHTML("beforeend", '<div class="banner ok" id="kinds-banner"><span class="banner-text">Saved.</span></div>'))
    const g = "#kinds-gallery"
    const cases = [
      { width: 1400, shell: ["300px"], appGrid: 2, heroStats: 3, twoUp: 2, fourUp: 4, checkboxes: 2, rowDirection: "row", titlebar: 56, bannerGap: 14, pill: 12.48, control: [38, 32], side: 24 },
      { width: 1361, shell: ["300px"], appGrid: 2, heroStats: 3, twoUp: 2, fourUp: 4, checkboxes: 2, rowDirection: "row", titlebar: 56, bannerGap: 14, pill: 12.48, control: [38, 32], side: 24 },
      { width: 1360, shell: ["300px"], appGrid: 1, heroStats: 2, twoUp: 2, fourUp: 4, checkboxes: 2, rowDirection: "row", titlebar: 56, bannerGap: 14, pill: 12.48, control: [38, 32], side: 24 },
      { width: 1121, shell: ["300px"], appGrid: 1, heroStats: 2, twoUp: 2, fourUp: 4, checkboxes: 2, rowDirection: "row", titlebar: 56, bannerGap: 14, pill: 12.48, control: [38, 32], side: 24 },
      { width: 1120, shell: ["280px"], appGrid: 1, heroStats: 2, twoUp: 1, fourUp: 2, checkboxes: 1, rowDirection: "row", titlebar: 56, bannerGap: 14, pill: 12.48, control: [38, 32], side: 24 },
      { width: 1000, shell: ["280px"], appGrid: 1, heroStats: 2, twoUp: 1, fourUp: 2, checkboxes: 1, rowDirection: "row", titlebar: 56, bannerGap: 14, pill: 12.48, control: [38, 32], side: 24 },
      { width: 921, shell: ["280px"], appGrid: 1, heroStats: 2, twoUp: 1, fourUp: 2, checkboxes: 1, rowDirection: "row", titlebar: 56, bannerGap: 14, pill: 12.48, control: [38, 32], side: 24 },
      { width: 920, shell: [], appGrid: 1, heroStats: 2, twoUp: 1, fourUp: 2, checkboxes: 1, rowDirection: "row", titlebar: 56, bannerGap: 14, pill: 12.48, control: [38, 32], side: 24 },
      { width: 761, shell: [], appGrid: 1, heroStats: 2, twoUp: 1, fourUp: 2, checkboxes: 1, rowDirection: "row", titlebar: 56, bannerGap: 14, pill: 12.48, control: [38, 32], side: 24 },
      { width: 760, shell: [], appGrid: 1, heroStats: 1, twoUp: 1, fourUp: 1, checkboxes: 1, rowDirection: "column", titlebar: 56, bannerGap: 14, pill: 12.48, control: [34, 30], side: 16 },
      { width: 561, shell: [], appGrid: 1, heroStats: 1, twoUp: 1, fourUp: 1, checkboxes: 1, rowDirection: "column", titlebar: 56, bannerGap: 14, pill: 12.48, control: [34, 30], side: 16 },
      { width: 560, shell: [], appGrid: 1, heroStats: 1, twoUp: 1, fourUp: 1, checkboxes: 1, rowDirection: "column", titlebar: 52, bannerGap: 10, pill: 11.84, control: [34, 30], side: 16 },
    ]
    for (const c of cases) {
      await page.setViewportSize({ width: c.width, height: 900 })
      await settle(page)
      const at = `at ${c.width} px`
      const layout = await page.evaluate(() => {
        const sidebar = document.querySelector(".sidebar")!.getBoundingClientRect()
        const content = document.querySelector(".content")!.getBoundingClientRect()
        return { shell: getComputedStyle(document.querySelector(".shell")!).gridTemplateColumns, sidebarAbove: sidebar.bottom <= content.top + 0.5 }
      })
      if (c.shell.length) assert.equal(layout.shell.split(" ")[0], c.shell[0], `sidebar ${at}`)
      else assert.ok(layout.sidebarAbove, `the sidebar stands above the content ${at}`)
      assert.equal(await columns(page, `${g} .app-grid`), c.appGrid, `app-grid ${at}`)
      assert.equal(await columns(page, `${g} .hero-stat-grid`), c.heroStats, `hero-stat-grid ${at}`)
      assert.equal(await columns(page, `${g} .content-grid.two-up`), c.twoUp, `two-up ${at}`)
      assert.equal(await columns(page, `${g} .stat-grid.four-up`), c.fourUp, `stat-grid four-up ${at}`)
      assert.equal(await columns(page, `${g} .checkbox-grid`), c.checkboxes, `checkbox-grid ${at}`)
      assert.equal(await page.evaluate((s) => getComputedStyle(document.querySelector(s)!).flexDirection, `${g} .section-header`), c.rowDirection, `section-header ${at}`)
      assert.equal(await px(page, ".titlebar", "height"), c.titlebar, `title bar ${at}`)
      assert.equal(await page.locator(".titlebar-copy small").isVisible(), c.width > 560, `title bar subtitle ${at}`)
      assert.equal(await px(page, "#kinds-banner", "top"), c.titlebar + c.bannerGap, `banner ${at}`)
      assert.equal(await px(page, `${g} .pill`, "font-size"), c.pill, `pill text ${at}`)
      assert.deepEqual([await px(page, ".window-control", "width"), await px(page, ".window-control", "height")], c.control, `window controls ${at}`)
      assert.equal(await px(page, ".content", "padding-left"), c.side, `content padding ${at}`)
      assert.deepEqual(await page.evaluate(() => window.layoutProbes.sidewaysOverflow()), [], `nothing scrolls sideways ${at}`)
    }

    // Below 920 px the content still scrolls under its sticky header.
    await page.setViewportSize({ width: 900, height: 900 })
    await settle(page)
    const stuck = await page.evaluate(() => {
      const content = document.querySelector(".content")!
      content.scrollTop = 600
      const header = content.querySelector(".content-header")!.getBoundingClientRect()
      return { scrolled: content.scrollTop, offset: header.top - content.getBoundingClientRect().top, padding: parseFloat(getComputedStyle(content).paddingTop) }
    })
    assert.ok(stuck.scrolled > 0, "the content scrolls at 900 px")
    assert.ok(Math.abs(stuck.offset - stuck.padding) < 0.5, "the header stays at the top of the content at 900 px")
  })

  it("a disabled primary button neither rises nor casts its shadow; a disabled secondary one still rises", async () => {
    const page = await signedIn({ width: 1320, height: 920 })
    await dismissNotice(page)
    await showGallery(page)
    const looks = []
    for (const name of ["Saving...", "Deleting..."]) {
      const button = page.locator("#kinds-gallery").getByRole("button", { name })
      await button.scrollIntoViewIfNeeded()
      await button.hover({ force: true })
      looks.push(await button.evaluate((b) => ({ transform: getComputedStyle(b).transform, shadow: getComputedStyle(b).boxShadow, opacity: getComputedStyle(b).opacity })))
    }
    assert.deepEqual(looks[0], { transform: "none", shadow: "none", opacity: "0.62" })
    assert.notEqual(looks[1].transform, "none", "the disabled secondary button takes its hover lift")
    assert.equal(looks[1].opacity, "0.62")
  })
})
