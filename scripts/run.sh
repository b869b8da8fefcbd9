#!/usr/bin/env bash
# Builds everything and runs the program end to end: the dev service on 127.0.0.1:8787
# and the desktop window pointed at it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

PORT=${CORVANE_DEV_PORT:-8787}
export CORVANE_SERVICE_ORIGIN="http://127.0.0.1:$PORT"
scripts/build.sh run

# Started directly (not through npm) so the trap below stops the service itself.
# Local receivers are allowed so a webhook receiver on this computer can watch the alerts.
node --import tsx devservice/src/main.ts --port "$PORT" --data build/devservice-state.json --allow-local-receivers &
service_pid=$!
trap 'kill $service_pid 2>/dev/null' EXIT
for _ in $(seq 50); do
  curl -sf "$CORVANE_SERVICE_ORIGIN/health" >/dev/null && break
  sleep 0.2
done

build/run/host/corvane-desktop
