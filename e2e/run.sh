#!/usr/bin/env bash
# Browser end-to-end tests: builds the page once against the e2e dev service origin, then runs
# every e2e/*.test.ts one file at a time (each file starts its own dev service on 18787).
# Usage: e2e/run.sh [e2e/some.test.ts ...]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/node-env.sh

node --import tsx -e 'import("./e2e/harness.ts").then((h) => h.buildPage(true))'

files=("$@")
if ((${#files[@]} == 0)); then files=(e2e/*.test.ts); fi
exec node --import tsx --test --test-concurrency=1 "${files[@]}"
