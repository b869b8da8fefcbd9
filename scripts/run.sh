#!/usr/bin/env bash
# Builds everything and runs the program end to end: the dev service on 127.0.0.1:8787
# and the desktop window pointed at it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
source scripts/node-env.sh

PORT=${CORVANE_DEV_PORT:-8787}
export CORVANE_SERVICE_ORIGIN="http://127.0.0.1:$PORT"
scripts/build.sh run

# Started directly (not through npm) so the trap below stops the service itself.
# Local receivers are allowed so a webhook receiver on this computer can watch the alerts.
node --import tsx devservice/src/main.ts --port "$PORT" --data build/devservice-state.json --allow-local-receivers --quiet &
service_pid=$!
trap 'kill $service_pid 2>/dev/null' EXIT
up=0
for _ in $(seq 50); do
  curl -sf "$CORVANE_SERVICE_ORIGIN/health" >/dev/null && { up=1; break; }
  sleep 0.2
done
if ((up)); then
  echo "run: dev service on $CORVANE_SERVICE_ORIGIN; sign in as demo (or demo@corvane.test) with the password ${CORVANE_DEMO_PASSWORD:-corvane-demo}"
else
  echo "run: the dev service on $CORVANE_SERVICE_ORIGIN did not answer; the window will show sign-in failures" >&2
fi

build/run/host/corvane-desktop
