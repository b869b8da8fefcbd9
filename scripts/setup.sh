#!/usr/bin/env bash
# Installs what building and testing need on Debian 12, skipping what is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential cmake pkg-config ca-certificates openssl curl
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver bubblewrap xdg-dbus-proxy
  libbrotli-dev brotli libsodium-dev libcurl4-openssl-dev nlohmann-json3-dev zlib1g-dev
  libgtest-dev googletest
  xvfb xauth x11-utils fonts-dejavu-core fonts-noto-color-emoji
  libx11-dev libxtst-dev python3
  minisign chromium
  dpkg-dev file binutils lintian desktop-file-utils appstream
  nodejs npm
)

missing=()
for pkg in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
# The machine's own Node.js may not come from Debian; keep it when it is new enough.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for pkg in "${missing[@]}"; do [[ "$pkg" == nodejs || "$pkg" == npm ]] || filtered+=("$pkg"); done
  missing=("${filtered[@]}")
fi
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The page build (Vite) needs Node.js 20.19 or newer; Debian 12's own is older.
node_needed=20.19
node_found=$(node --version 2>/dev/null | sed 's/^v//') || node_found=""
if [ -z "$node_found" ] || ! printf '%s\n%s\n' "$node_needed" "$node_found" | sort -C -V; then
  echo "setup: Node.js $node_needed or newer is needed to build the page; found ${node_found:-none}." >&2
  echo "setup: install a newer Node.js (and npm) first, then run scripts/setup.sh again." >&2
  exit 1
fi

# npm dependencies: reinstall only when the lock file changed since the last install.
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  echo "setup: installing npm dependencies"
  npm ci --no-audit --no-fund
fi
