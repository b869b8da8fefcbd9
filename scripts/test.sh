#!/usr/bin/env bash
# Every test of the project: dev service, page units, host (units and the real window
# under Xvfb), the release packages, and the browser end-to-end tests against the dev service.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh || exit 1
source scripts/node-env.sh

failed=()
stage() {
  local name=$1; shift
  echo
  echo "=== $name ==="
  if "$@"; then echo "=== $name: passed ==="; else echo "=== $name: FAILED ==="; failed+=("$name"); fi
}

# Set-up on a machine whose Node.js is too old: the project's own is installed and used.
stage "set-up with an old Node.js" scripts/tests/old-node.sh
stage "dev service" npm test --silent -w devservice
stage "page units" npm test --silent -w page
stage "host" host/test.sh
# A development release of the work tree, inspected as a user's machine and the updater meet it.
stage "release" packaging/test.sh
stage "browser end to end" e2e/run.sh

echo
if ((${#failed[@]})); then
  echo "failed stages: ${failed[*]}"
  exit 1
fi
echo "all test stages passed"
