#!/usr/bin/env bash
# Host tests: builds the test variant, then runs every host test through CTest — the unit
# tests and the desktop end-to-end tests (real window and webview under Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/node-env.sh
# The test build's page talks to the dev service the session test starts on this port.
export CORVANE_SERVICE_ORIGIN=${CORVANE_HOST_TEST_SERVICE_ORIGIN:-http://127.0.0.1:19087}
scripts/build.sh test

# Nothing a test does may touch the real user's files: every per-user folder points at a
# scratch home (tests that start the program make their own below it as well).
scratch=$(mktemp -d /tmp/corvane-host-tests-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" \
  XDG_CACHE_HOME="$scratch/cache"
unset LOCALAPPDATA APPDATA
mkdir -p "$HOME"

cd "${CORVANE_BUILD_DIR:-build}/test/host"
ctest --output-on-failure --timeout 900 "$@"
