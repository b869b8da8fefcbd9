// The import direction of the page: foundation/ is shared by every area and names none of them;
// an area (workspace/<area>/, commerce/<area>/) reaches its own folder and foundation/, never
// another area; only the composition root (and main.tsx, which renders it) brings areas together.
// The sections that look across apps (across/) read several areas' records: they reach foundation/
// and the areas' record modules (model, api, and the cells that show a record: *Cells.tsx), never
// an area's views; no area and nothing in foundation/ reaches across/.
import { readdirSync, readFileSync } from "node:fs"
import { dirname, join, relative, resolve } from "node:path"
import { fileURLToPath } from "node:url"
import { describe, expect, it } from "vitest"

const pageDir = dirname(fileURLToPath(import.meta.url))

function sourceFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    if (["node_modules", "dist", "theme"].includes(entry.name)) return []
    const path = join(dir, entry.name)
    if (entry.isDirectory()) return sourceFiles(path)
    return /\.tsx?$/.test(entry.name) ? [path] : []
  })
}

// Relative module names a file imports, mocks or loads on demand.
export function importsOf(text: string): string[] {
  const names = [...text.matchAll(/(?:\bfrom\s*|\bimport\s*\(\s*|\bvi\.mock\(\s*|^\s*import\s+)["'](\.[^"']*)["']/gm)]
  return names.map((match) => match[1])
}

// The owner of a page path: "foundation", "workspace/apps", "commerce/store", "test", "root".
export function ownerOf(path: string): string {
  const [top, area] = path.split("/")
  // A module name without its extension names a file directly in the folder only when nothing follows it.
  if (top === "workspace" || top === "commerce") return area !== undefined && path.split("/").length > 2 ? `${top}/${area}` : top
  if (top === "foundation" || top === "test" || top === "across") return top
  return "root"
}

// An area's model or api module (what it reads from the service and the rules of its records), or
// the cells that show one of its records in a table row.
function isRecordModule(path: string): boolean {
  return /^(workspace|commerce)\/[^/]+\/(model|api|[A-Z]\w*Cells)(\.tsx?)?$/.test(path)
}

export function allowed(from: string, to: string, isTest: boolean): boolean {
  const source = ownerOf(from)
  const target = ownerOf(to)
  if (target === "test") return isTest
  if (source === "root") return true
  if (target === "root") return isTest && to.replace(/\.tsx?$/, "") === "composition"
  if (source === "foundation" || source === "test") return target === "foundation"
  if (source === "across") return target === "across" || target === "foundation" || isRecordModule(to)
  return target === source || target === "foundation"
}

describe("import direction", () => {
  it.each([
    ["foundation/Shell.tsx", "workspace/apps/AppsView.tsx", false],
    ["foundation/Shell.tsx", "commerce/bots/BotsView.tsx", false],
    ["foundation/Shell.tsx", "foundation/views.ts", true],
    ["commerce/store/StoreView.tsx", "workspace/apps/model.ts", false],
    ["workspace/features/FeaturesView.tsx", "workspace/apps/api.ts", false],
    ["workspace/features/FeaturesView.tsx", "workspace/features/model.ts", true],
    ["workspace/features/FeaturesView.tsx", "foundation/operation.ts", true],
    ["workspace/features/FeaturesView.tsx", "composition.tsx", false],
    ["composition.tsx", "commerce/store/StoreView.tsx", true],
    ["workspace/apps/AppsView.tsx", "test/fakeService.ts", false],
    ["across/CustomersView.tsx", "commerce/store/model.ts", true],
    ["across/load.ts", "workspace/apps/api", true],
    ["across/CustomersView.tsx", "across/model", true],
    ["across/CustomersView.tsx", "foundation/Card.tsx", true],
    ["across/CustomersView.tsx", "workspace/portal/PortalTab.tsx", false],
    ["across/model.ts", "commerce/store/catalog.ts", false],
    ["across/OrdersView.tsx", "commerce/store/OrderCells", true],
    ["across/OrdersView.tsx", "commerce/store/OrderSections.tsx", false],
    ["across/model.ts", "workspace/apps/model/extra.ts", false],
    ["workspace/apps/AppsView.tsx", "across/model.ts", false],
    ["commerce/store/StoreView.tsx", "across/CustomersView.tsx", false],
    ["foundation/Shell.tsx", "across/load.ts", false],
    ["composition.tsx", "across/OrdersView.tsx", true],
  ])("%s may import %s: %s", (from, to, want) => {
    expect(allowed(from, to, false)).toBe(want)
  })

  it("holds for every file of the page", () => {
    const broken: string[] = []
    for (const file of sourceFiles(pageDir)) {
      const from = relative(pageDir, file)
      const isTest = /\.test\.tsx?$/.test(file)
      for (const name of importsOf(readFileSync(file, "utf8"))) {
        const to = relative(pageDir, resolve(dirname(file), name))
        if (to.startsWith("..")) continue
        if (!allowed(from, to, isTest)) broken.push(`${from} -> ${name}`)
      }
    }
    expect(broken).toEqual([])
  })
})
