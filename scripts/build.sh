#!/usr/bin/env bash
# Builds the page and the host into build/<variant>/:
#   run   release-like; service origin from CORVANE_SERVICE_ORIGIN, else corvane.config.json
#   test  adds the test-only switches (WebDriver automation) and the unit tests
#   dev   the window loads the page from the development origin (http://127.0.0.1:1420/)
#   release  what scripts/release.sh packages: like run, but a failed page build stops it
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/node-env.sh
variant=${1:-run}
case "$variant" in run|test|dev|release) ;; *) echo "usage: scripts/build.sh run|test|dev|release" >&2; exit 2 ;; esac

# CORVANE_BUILD_DIR lets parallel work keep separate build trees (default: build).
out="${CORVANE_BUILD_DIR:-build}/$variant"
mkdir -p "$out"

# The page, built with the same origin setting the host gets. A failed page build stops
# the build: a broken page would ship as a blank window. Working on the host alone,
# CORVANE_ALLOW_PLACEHOLDER_PAGE=1 packs a placeholder page instead (never for a release).
page_dir="$PWD/$out/page"
if [ "$variant" != dev ]; then
  rm -rf "$page_dir"
  if ! npm run --silent build -w page -- --outDir "$page_dir" --emptyOutDir >"$out/page-build.log" 2>&1 \
     || [ ! -f "$page_dir/index.html" ]; then
    if [ "${CORVANE_ALLOW_PLACEHOLDER_PAGE:-}" != 1 ] || [ "$variant" = release ]; then
      echo "build: the page build failed (see $out/page-build.log)" >&2
      tail -n 20 "$out/page-build.log" >&2
      exit 1
    fi
    echo "build: the page build failed (see $out/page-build.log); using the placeholder page" >&2
    rm -rf "$page_dir"
    cp -r host/placeholder-page "$page_dir"
  fi
fi

# Test builds trust the dev service's development updater key, never the release key.
if [ "$variant" = test ] && [ -z "${CORVANE_UPDATER_PUBKEY:-}" ]; then
  CORVANE_UPDATER_PUBKEY=$(cat devservice/fixtures/desktop/dev-updater.pub.b64)
fi

cmake_args=(-S host -B "$out/host" -DCORVANE_PAGE_DIR="$page_dir"
  -DCORVANE_SERVICE_ORIGIN="${CORVANE_SERVICE_ORIGIN:-}" -DCORVANE_UPDATER_PUBKEY="${CORVANE_UPDATER_PUBKEY:-}")
case "$variant" in
  run)  cmake_args+=(-DCMAKE_BUILD_TYPE=Release -DCORVANE_TEST_BUILD=OFF -DCORVANE_DEV_BUILD=OFF -DBUILD_TESTING=OFF) ;;
  test) cmake_args+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_TEST_BUILD=ON -DCORVANE_DEV_BUILD=OFF -DBUILD_TESTING=ON) ;;
  release) cmake_args+=(-DCMAKE_BUILD_TYPE=Release -DCORVANE_TEST_BUILD=OFF -DCORVANE_DEV_BUILD=OFF -DBUILD_TESTING=OFF) ;;
  dev)  cmake_args+=(-DCMAKE_BUILD_TYPE=Debug -DCORVANE_TEST_BUILD=OFF -DCORVANE_DEV_BUILD=ON -DBUILD_TESTING=OFF) ;;
esac
cmake --no-warn-unused-cli "${cmake_args[@]}" >/dev/null
cmake --build "$out/host" -j2
