#!/usr/bin/env bash
# Runs the updater's HTTPS tests against the real dev service: a certificate authority and a
# loopback server certificate made for this run, the service on a free port serving a release
# folder the tests fill with packages signed by the development key.
#   run_https_tests.sh TEST_BINARY [gtest flags]
set -euo pipefail
binary=$(realpath "$1"); shift
root="$(cd "$(dirname "$0")/../../.." && pwd)"
work=$(mktemp -d)
service=""
cleanup() {
  [ -n "$service" ] && kill "$service" 2>/dev/null && wait "$service" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

cd "$work"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
  -keyout ca.key -out ca.pem -subj "/CN=Corvane updater test CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
  -keyout server.key -out server.csr -subj "/CN=127.0.0.1" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > server.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
  -extfile server.ext -out server.pem 2>/dev/null
mkdir feed

(cd "$root" && exec node --import tsx devservice/src/main.ts --port 0 --quiet \
  --tls-cert "$work/server.pem" --tls-key "$work/server.key" --desktop-feed-dir "$work/feed") > service.log 2>&1 &
service=$!
origin=""
for _ in $(seq 1 150); do
  origin=$(sed -n 's/^Corvane dev service listening on \(https:[^ ]*\).*/\1/p' service.log | head -1)
  [ -n "$origin" ] && break
  kill -0 "$service" 2>/dev/null || { cat service.log; exit 1; }
  sleep 0.2
done
[ -n "$origin" ] || { echo "the dev service did not start"; cat service.log; exit 1; }

export UPDATER_TEST_ORIGIN="$origin"
export UPDATER_TEST_CA="$work/ca.pem"
export UPDATER_TEST_FEED_DIR="$work/feed"
export UPDATER_TEST_PUBKEY="$(cat "$root/devservice/fixtures/desktop/dev-updater.pub.b64")"
export UPDATER_TEST_PACK="$root/devservice/scripts/pack-desktop-package.sh"
export UPDATER_TEST_OTHER_PUBKEY="$(base64 -w0 "$root/host/tests/updater/fixtures/signer.pub")"
"$binary" "$@"
