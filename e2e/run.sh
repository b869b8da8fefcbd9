#!/usr/bin/env bash
# Browser end-to-end tests: builds the page once against the e2e dev service origin, then runs
# every e2e/*.test.ts one file at a time (each file starts its own dev service on 18787).
set -euo pipefail
cd "$(dirname "$0")/.."

CORVANE_SERVICE_ORIGIN=http://127.0.0.1:18787 CORVANE_PAGE_OUT="$PWD/build/e2e/page" \
  npm run --silent build -w page >/dev/null

files=("$@")
if ((${#files[@]} == 0)); then files=(e2e/*.test.ts); fi
exec node --import tsx --test --test-concurrency=1 "${files[@]}"
