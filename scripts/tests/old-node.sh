#!/usr/bin/env bash
# Set-up on a machine whose Node.js is too old for the page build (Debian 12's own is 18): with an
# old `node` first on PATH, scripts/setup.sh installs the project's own Node.js, and the page build
# then runs on it and never on the old one. The tools go to a scratch folder; the downloaded
# packages are shared with the real set-up through .tools/cache, so only the first run downloads.
set -euo pipefail
cd "$(dirname "$0")/../.."
scratch=$(mktemp -d /tmp/corvane-old-node-XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# The old Node.js: says it is 18 and otherwise works (npm runs on it), noting every call.
real_node=$(PATH=$(getconf PATH):$PATH command -v node)
mkdir -p "$scratch/bin"
cat > "$scratch/bin/node" <<SCRIPT
#!/bin/sh
echo "\$*" >> "$scratch/old-node.log"
case "\$1" in --version|-v) echo v18.19.0; exit 0 ;; esac
exec "$real_node" "\$@"
SCRIPT
chmod +x "$scratch/bin/node"
export PATH="$scratch/bin:$PATH" CORVANE_TOOLS_DIR="$scratch/tools"

fail() { echo "old-node check: $*" >&2; exit 1; }
[ "$(node --version)" = v18.19.0 ] || fail "the fake old node is not first on PATH"

bash scripts/setup.sh > "$scratch/setup.log" 2>&1 || { cat "$scratch/setup.log" >&2; fail "scripts/setup.sh failed"; }
grep -q "installing Node.js" "$scratch/setup.log" || { cat "$scratch/setup.log" >&2; fail "set-up did not install the project's Node.js"; }
wanted=$(sed -n 's/^NODE_VERSION=\([0-9.]*\).*/v\1/p' scripts/setup.sh)
[ -x "$scratch/tools/node/bin/node" ] || fail "no Node.js in the tools folder"

# The page build as scripts/build.sh runs it, through the environment every script sources.
: > "$scratch/old-node.log"
(
  source scripts/node-env.sh
  [ "$(node --version)" = "$wanted" ] || fail "node on PATH is $(node --version), not $wanted"
  [ "$(command -v npm)" = "$scratch/tools/node/bin/npm" ] || fail "npm on PATH is $(command -v npm), not the project's"
  npm run --silent build -w page -- --outDir "$scratch/page" --emptyOutDir > "$scratch/build.log" 2>&1 \
    || { tail -20 "$scratch/build.log" >&2; fail "the page build failed"; }
)
[ -f "$scratch/page/index.html" ] || fail "the page build wrote no index.html"
[ ! -s "$scratch/old-node.log" ] || { cat "$scratch/old-node.log" >&2; fail "the page build ran the old node"; }
echo "old-node check: set-up installed Node.js $wanted and the page build ran on it"
