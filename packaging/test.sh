#!/usr/bin/env bash
# Release checks (packaging/tests/release_test.py): makes a development release of the work tree
# with scripts/release.sh into a scratch folder and inspects it. The feed check runs the
# updater's HTTPS test program from the test build, which this builds when needed.
#   packaging/test.sh [--source commit] [unittest args]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/node-env.sh
build="${CORVANE_BUILD_DIR:-build}"
if [ -f "$build/test/host/CMakeCache.txt" ]; then
  cmake --build "$build/test/host" --target updater_https_tests -j2 >/dev/null
else
  CORVANE_SERVICE_ORIGIN=${CORVANE_HOST_TEST_SERVICE_ORIGIN:-http://127.0.0.1:19087} bash scripts/build.sh test >/dev/null
fi
# The release tests share the desktop tests' harness (a free X display and port).
PYTHONPATH="$PWD/host/tests/e2e${PYTHONPATH:+:$PYTHONPATH}" exec python3 packaging/tests/release_test.py --build "$build" \
  --updater-tests "$build/test/host/tests/updater/updater_https_tests" "$@"
