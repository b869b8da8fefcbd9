import { readFileSync } from "node:fs"
import { fileURLToPath } from "node:url"
import { resolve } from "node:path"
import { defineConfig } from "vitest/config"

const pageDir = fileURLToPath(new URL(".", import.meta.url))

// corvane.config.json holds the product's names, its version and the service origin for the
// host build and the page alike; the origin has one environment override.
const config = JSON.parse(readFileSync(resolve(pageDir, "../corvane.config.json"), "utf8")) as {
  productName: string
  version: string
  identifier: string
  company: string
  serviceOrigin: string
}

function serviceOrigin(): string {
  const fromEnv = process.env.CORVANE_SERVICE_ORIGIN?.trim()
  if (fromEnv) return fromEnv.replace(/\/+$/, "")
  return config.serviceOrigin.replace(/\/+$/, "")
}

// The modules the first screen needs: those the entry reaches through static imports alone.
type ModuleGraph = {
  getModuleIds: () => IterableIterator<string>
  getModuleInfo: (id: string) => { isEntry: boolean; importedIds: readonly string[] } | null
}
let firstScreen: Set<string> | null = null
function firstScreenModules(graph: ModuleGraph): Set<string> {
  const reached = new Set([...graph.getModuleIds()].filter((id) => graph.getModuleInfo(id)?.isEntry))
  for (const id of reached) for (const imported of graph.getModuleInfo(id)?.importedIds ?? []) reached.add(imported)
  return reached
}

const product = { name: config.productName, version: config.version, identifier: config.identifier, company: config.company }
const escapeHtml = (text: string) => text.replace(/[&<>"]/g, (c) => `&#${c.charCodeAt(0)};`)

export default defineConfig({
  root: pageDir,
  base: "/",
  define: {
    __CORVANE_SERVICE_ORIGIN__: JSON.stringify(serviceOrigin()),
    __CORVANE_PRODUCT__: JSON.stringify(product),
  },
  plugins: [
    // The first screen's modules are worked out afresh for every build (a watching build makes several).
    { name: "corvane-first-screen", buildStart: () => void (firstScreen = null) },
    {
      name: "corvane-product-name",
      transformIndexHtml: (html: string) => html.replaceAll("%CORVANE_PRODUCT_NAME%", escapeHtml(product.name)),
    },
  ],
  build: {
    outDir: process.env.CORVANE_PAGE_OUT ? resolve(process.env.CORVANE_PAGE_OUT) : resolve(pageDir, "dist"),
    emptyOutDir: true,
    assetsDir: "assets",
    sourcemap: false,
    target: "es2022",
    modulePreload: { polyfill: false },
    rollupOptions: {
      output: {
        // Everything past the first screen is fetched when a later view is first shown, as one file:
        // the views share most of their vocabulary, so one file compresses to a sixth less than one per view.
        // (The first screen is named too: a module left unnamed would follow its importers into "views".)
        manualChunks: (id, graph) => ((firstScreen ??= firstScreenModules(graph)).has(id) ? "index" : "views"),
      },
    },
  },
  server: { host: "127.0.0.1", port: 1420, strictPort: true },
  // The root node_modules holds a second Preact (pulled in by the testing library's peer range);
  // views and tests must share the page's one copy or nothing renders.
  resolve: { dedupe: ["preact"] },
  test: {
    root: pageDir,
    // The machine is shared; a first import of the whole view tree can take a few seconds.
    testTimeout: 15_000,
    server: { deps: { inline: ["@testing-library/preact"] } },
    projects: [
      {
        extends: true,
        test: { name: "logic", include: ["**/*.test.ts"], exclude: ["node_modules/**", "dist/**"], environment: "node" },
      },
      {
        extends: true,
        test: {
          name: "views",
          include: ["**/*.test.tsx"],
          exclude: ["node_modules/**", "dist/**"],
          environment: "jsdom",
          setupFiles: ["./test/setup.ts"],
        },
      },
    ],
  },
})
