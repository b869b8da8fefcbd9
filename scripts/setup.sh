#!/usr/bin/env bash
# Installs what building and testing need on Debian 12, skipping what is already there.
set -euo pipefail
cd "$(dirname "$0")/.."
# (Sourced again below once the project's own Node.js may have been installed.)
source scripts/node-env.sh

APT_PACKAGES=(
  build-essential cmake pkg-config ca-certificates openssl curl
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver bubblewrap xdg-dbus-proxy
  libbrotli-dev brotli libsodium-dev libcurl4-openssl-dev nlohmann-json3-dev zlib1g-dev
  libgtest-dev googletest
  xvfb xauth x11-utils fonts-dejavu-core fonts-noto-color-emoji
  libx11-dev libxtst-dev python3
  dbus-daemon at-spi2-core python3-pyatspi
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

# The page build (Vite) needs Node.js 20.19 or newer; Debian 12's own is 18. When the machine's is
# missing or older, a current one comes from the npm registry's self-contained build of Node.js
# (node-linux-<cpu>, with npm beside it) into .tools/node, which scripts/node-env.sh puts first on
# PATH for every script. The downloaded packages stay in .tools/cache, so this runs once.
node_needed=20.19
NODE_VERSION=24.24.0   # LTS
NPM_VERSION=11.21.3
tools=${CORVANE_TOOLS_DIR:-$PWD/.tools}
cache="$PWD/.tools/cache"
source scripts/node-env.sh

node_is_new_enough() {
  local found
  found=$(node --version 2>/dev/null | sed 's/^v//') || found=""
  [ -n "$found" ] && printf '%s\n%s\n' "$node_needed" "$found" | sort -C -V
}

# Fetches name@version from the npm registry into the cache (npm checks its integrity).
fetch_package() {
  local name=$1 version=$2 file="$cache/$1-$2.tgz"
  if [ ! -f "$file" ]; then
    mkdir -p "$cache"
    local scratch
    scratch=$(mktemp -d "$cache/.fetch-XXXXXX")
    (cd "$scratch" && npm pack --silent "$name@$version" >/dev/null) || { rm -rf "$scratch"; return 1; }
    mv "$scratch/$name-$version.tgz" "$file"
    rm -rf "$scratch"
  fi
  printf '%s\n' "$file"
}

install_project_node() {
  local cpu
  case "$(uname -m)" in
    x86_64) cpu=x64 ;;
    aarch64) cpu=arm64 ;;
    *) echo "setup: no Node.js build of the npm registry for $(uname -m); install Node.js $node_needed or newer" >&2; return 1 ;;
  esac
  echo "setup: the machine's Node.js is ${1:-missing}; installing Node.js $NODE_VERSION into ${tools#"$PWD"/}/node"
  local node_tgz npm_tgz
  node_tgz=$(fetch_package "node-linux-$cpu" "$NODE_VERSION") && npm_tgz=$(fetch_package npm "$NPM_VERSION") || return 1
  # Unpacked beside the old copy, then swapped in: a broken download never leaves a half tool.
  local next="$tools/node.next"
  rm -rf "$next"
  mkdir -p "$next/bin" "$next/lib/node_modules/npm"
  tar -xzf "$node_tgz" -C "$next" --strip-components=1 package/bin/node package/LICENSE
  tar -xzf "$npm_tgz" -C "$next/lib/node_modules/npm" --strip-components=1
  ln -s ../lib/node_modules/npm/bin/npm-cli.js "$next/bin/npm"
  ln -s ../lib/node_modules/npm/bin/npx-cli.js "$next/bin/npx"
  [ "$("$next/bin/node" --version)" = "v$NODE_VERSION" ] || { echo "setup: the unpacked Node.js does not run" >&2; return 1; }
  rm -rf "$tools/node"
  mv "$next" "$tools/node"
  source scripts/node-env.sh
}

if ! node_is_new_enough; then
  old=$(node --version 2>/dev/null) || old=""
  if ! install_project_node "$old" || ! node_is_new_enough; then
    echo "setup: Node.js $node_needed or newer is needed to build the page, and installing one into .tools failed." >&2
    exit 1
  fi
fi

# npm dependencies: reinstall only when the lock file changed since the last install.
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  echo "setup: installing npm dependencies"
  npm ci --no-audit --no-fund
fi
