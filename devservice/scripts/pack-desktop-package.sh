#!/usr/bin/env bash
# Packs a desktop executable as an update package and signs it with the DEVELOPMENT updater key.
#   pack-desktop-package.sh EXECUTABLE VERSION OUT_DIR [TARGET]
# writes OUT_DIR/<name>_<VERSION>_<TARGET>.tar.gz and its .minisig, the pair the dev service's
# --desktop-feed-dir serves. CORVANE_UPDATER_SIGNING_KEY names another secret key (unencrypted).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
exe=${1:?executable}
version=${2:?version}
out=${3:?output folder}
target=${4:-linux-x86_64}
key=${CORVANE_UPDATER_SIGNING_KEY:-$here/../fixtures/desktop/dev-updater.key}

name=$(basename "$exe")
mkdir -p "$out"
staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
cp "$exe" "$staging/$name"
chmod 755 "$staging/$name"
package="$out/${name}_${version}_${target}.tar.gz"
tar -C "$staging" -czf "$package" "$name"
minisign -S -W -s "$key" -m "$package" -x "$package.minisig" \
  -t "timestamp:$(date +%s)	file:$(basename "$package")	version:$version" >/dev/null
echo "$package"
