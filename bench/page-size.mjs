// Builds the page and reports its script and stylesheet sizes, raw and after Brotli (quality 11,
// as the host stores them). The whole page must stay under 60 KB compressed, every view counted
// (views loaded on first use included).
// Usage: node bench/page-size.mjs [--no-build] [--out bench/results/page.md]
import { execFileSync } from "node:child_process"
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs"
import { dirname, join, resolve } from "node:path"
import { fileURLToPath } from "node:url"
import { brotliCompressSync, constants } from "node:zlib"

const LIMIT = 60 * 1024

const brotli = (bytes) =>
  brotliCompressSync(bytes, {
    params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_SIZE_HINT]: bytes.length },
  }).length

// Every file of a page build with its raw and Brotli sizes; `total` counts script and style.
export function pageSize(dir) {
  const files = ["index.html", ...readdirSync(join(dir, "assets")).map((name) => join("assets", name))].map((name) => {
    const bytes = readFileSync(join(dir, name))
    return { name, raw: bytes.length, br: brotli(bytes) }
  })
  const total = files.filter((f) => /\.(js|css)$/.test(f.name)).reduce((sum, f) => sum + f.br, 0)
  return { files, total }
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const root = resolve(dirname(fileURLToPath(import.meta.url)), "..")
  const outDir = join(root, "build", "bench", "page")
  const args = process.argv.slice(2)
  const report = args.includes("--out") ? resolve(args[args.indexOf("--out") + 1]) : join(root, "bench", "results", "page.md")
  if (!args.includes("--no-build")) {
    execFileSync("npm", ["run", "--silent", "build", "-w", "page"], {
      cwd: root,
      stdio: ["ignore", "ignore", "inherit"],
      env: { ...process.env, CORVANE_PAGE_OUT: outDir },
    })
  }
  const { files, total } = pageSize(outDir)
  const kb = (n) => (n / 1024).toFixed(1)
  const lines = [
    "# Page size",
    "",
    `Measured ${new Date().toISOString().slice(0, 10)} with \`node bench/page-size.mjs\` (production build, Brotli quality 11).`,
    "",
    "| file | raw KB | Brotli KB |",
    "|---|---:|---:|",
    ...files.map((f) => `| ${f.name.replace(/-[\w-]{8}\./, "-*.")} | ${kb(f.raw)} | ${kb(f.br)} |`),
    "",
    `Script and stylesheet after Brotli: **${kb(total)} KB** of the ${kb(LIMIT)} KB budget (${total <= LIMIT ? "within" : "OVER"}).`,
    "",
  ]
  mkdirSync(dirname(report), { recursive: true })
  writeFileSync(report, lines.join("\n"))
  console.log(lines.join("\n"))
  process.exitCode = total <= LIMIT ? 0 : 1
}
