#!/usr/bin/env bash
# Makes a release of Corvane Desktop into one folder, everything taken from the one version in
# corvane.config.json:
#   corvane-desktop_<version>_<arch>.deb            the package to install (apt install ./…deb)
#   corvane-desktop_<version>_<target>.tar.gz       the update package the program installs itself
#   corvane-desktop_<version>_<target>.tar.gz.minisig   its signature (trusted comment: file, version)
#   latest.json                                      the feed the service publishes
#   SHA256SUMS
#
#   scripts/release.sh [--key FILE] [--out DIR] [--base-url URL] [--notes TEXT]
#   scripts/release.sh --development [--worktree] [--out DIR] [--base-url URL] [--notes TEXT]
#
# The secret signing key (minisign): --key FILE, else the file CORVANE_UPDATER_SIGNING_KEY_FILE
# names, else the key text in CORVANE_UPDATER_SIGNING_KEY. A password-protected key's password is
# read from CORVANE_UPDATER_SIGNING_PASSWORD when set, else minisign asks for it. The key is never
# copied into the output or the repository. The key must match the updater public key in
# corvane.config.json, which the program is built with; the development key is refused.
#
# The release is built from the last commit (uncommitted changes are not part of it) in a fresh
# build folder, ${CORVANE_BUILD_DIR:-build}/release.
#   --development  a release for trying things out: the program trusts the development updater
#                  key and the package is signed with it. Never publish one.
#   --worktree     (development releases only) build the work tree as it is, changes included.
#   --base-url     where the packages will be served (default: the service origin followed by
#                  /api/desktop/packages/); the feed names the update package under it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

die() { echo "release: $*" >&2; exit 1; }

key_arg="" out="" base_url="" notes="" development=0 worktree=0
while (($#)); do
  case "$1" in
    --key) key_arg=${2:?--key needs a file}; shift 2 ;;
    --out) out=${2:?--out needs a folder}; shift 2 ;;
    --base-url) base_url=${2:?--base-url needs an address}; shift 2 ;;
    --notes) notes=${2?--notes needs a text}; shift 2 ;;
    --development) development=1; shift ;;
    --worktree) worktree=1; shift ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) die "unknown argument: $1 (see scripts/release.sh --help)" ;;
  esac
done
((worktree && !development)) && die "--worktree is for development releases only: a release is built from a commit"

# The one place the names and the version are kept.
config() { python3 -c 'import json,sys; print(json.load(open("corvane.config.json"))[sys.argv[1]])' "$1"; }
version=$(config version)
service_origin=$(config serviceOrigin)
release_pubkey=$(config updaterPublicKey)
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+(-[0-9A-Za-z.-]+)?$ ]] || die "the version in corvane.config.json is not a semantic version: $version"
name=corvane-desktop
deb_version=${version//-/\~}

dev_key="$root/devservice/fixtures/desktop/dev-updater.key"
dev_pubkey=$(cat "$root/devservice/fixtures/desktop/dev-updater.pub.b64")

base_url=${base_url:-${service_origin%/}/api/desktop/packages/}
[[ "$base_url" == https://* ]] || die "the package address must be https:// (the updater fetches nothing else): $base_url"
[[ "$base_url" == */ ]] || base_url="$base_url/"

build="${CORVANE_BUILD_DIR:-build}"
[[ "$build" == /* ]] || build="$root/$build"
out=${out:-$root/dist/$name-$version}
[[ "$out" == /* ]] || out="$PWD/$out"
if [ -e "$out" ] && [ -n "$(ls -A "$out")" ]; then die "the output folder is not empty: $out"; fi

# Scratch space for everything that is not an artefact (a key given as text among it).
work=$(mktemp -d /tmp/corvane-release-XXXXXX)
chmod 700 "$work"
trap 'rm -rf "$work"' EXIT

# The signing key.
if [ -n "$key_arg" ]; then
  key=$key_arg
elif [ -n "${CORVANE_UPDATER_SIGNING_KEY_FILE:-}" ]; then
  key=$CORVANE_UPDATER_SIGNING_KEY_FILE
elif [ -n "${CORVANE_UPDATER_SIGNING_KEY:-}" ]; then
  key="$work/signing.key"
  (umask 077 && printf '%s\n' "$CORVANE_UPDATER_SIGNING_KEY" > "$key")
elif ((development)); then
  key=$dev_key
else
  die "no signing key: pass --key FILE, or set CORVANE_UPDATER_SIGNING_KEY_FILE or CORVANE_UPDATER_SIGNING_KEY"
fi
[ -r "$key" ] || die "cannot read the signing key $key"
[ "$(head -c 19 "$key")" = "untrusted comment: " ] && [ "$(sed -n 2p "$key" | base64 -d 2>/dev/null | head -c 2)" = "Ed" ] \
  || die "$key is not a minisign secret key"
key_blob=$(sed -n 2p "$key")
if ((development)); then
  [ "$key_blob" = "$(sed -n 2p "$dev_key")" ] || die "a development release is signed with the development key; leave out the key"
  pubkey=$dev_pubkey
else
  [ "$key_blob" = "$(sed -n 2p "$dev_key")" ] \
    && die "refusing to sign with the development updater key: pass --development for a development release (never publish it)"
  [ "$release_pubkey" = "$dev_pubkey" ] \
    && die "corvane.config.json names the development updater key; a release needs the release key"
  pubkey=$release_pubkey
fi
printf '%s' "$pubkey" | base64 -d > "$work/builtin.pub" 2>/dev/null && [ "$(sed -n 2p "$work/builtin.pub" | base64 -d 2>/dev/null | head -c 2)" = "Ed" ] \
  || die "the updater public key the program would be built with is not a minisign public key"
mismatch="the signing key does not match the updater public key the program is built with; it could not install this release"
# A key without a password is matched with that public key before anything is built; a
# protected one once it has signed.
python3 - "$key" "$work/builtin.pub" <<'EOF' || die "$mismatch"
import base64, sys
secret = base64.b64decode(open(sys.argv[1]).read().splitlines()[1])
public = base64.b64decode(open(sys.argv[2]).read().splitlines()[1])
unprotected = secret[2:4] == b"\0\0"
# Secret key: algorithms (6), salt (32), limits (16), key id (8), Ed25519 secret key (seed, public key).
sys.exit(0 if not unprotected or (secret[54:62] == public[2:10] and secret[94:126] == public[10:42]) else 1)
EOF

# A clean source tree: the last commit, or with --worktree the work tree's files as they are.
src="$build/release/src"
rm -rf "$build/release"
mkdir -p "$src"
if ((worktree)); then
  git ls-files -z -co --exclude-standard | tar --null --ignore-failed-read -T - -cf - 2>/dev/null | tar -x -C "$src"
  epoch=$(date +%s)
  echo "release: building the work tree as it is (development release)"
else
  commit=$(git rev-parse HEAD)
  git archive --format=tar HEAD | tar -x -C "$src"
  epoch=$(git log -1 --format=%ct HEAD)
  [ -z "$(git status --porcelain --untracked-files=no)" ] \
    || echo "release: note: uncommitted changes in the work tree are not part of this release"
  echo "release: building commit $commit"
fi
# The npm dependencies the page build needs, as installed (scripts/setup.sh).
for dir in . page devservice; do
  [ -d "$root/$dir/node_modules" ] && ln -s "$root/$dir/node_modules" "$src/$dir/node_modules"
done

# Build with Debian's hardening flags (CMake reads CFLAGS/CXXFLAGS/LDFLAGS, not CPPFLAGS).
(
  cd "$src"
  eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
  export CFLAGS="$CFLAGS $CPPFLAGS" CXXFLAGS="$CXXFLAGS $CPPFLAGS"
  unset CORVANE_SERVICE_ORIGIN
  CORVANE_BUILD_DIR="$build" CORVANE_UPDATER_PUBKEY="$pubkey" SOURCE_DATE_EPOCH="$epoch" \
    bash scripts/build.sh release
) > "$work/build.log" 2>&1 || { tail -40 "$work/build.log" >&2; die "the build failed"; }
host_build="$build/release/host"
exe="$host_build/$name"

# What the executable says it is decides the names of what comes out.
objcopy -O binary --only-section=.corvane.version "$exe" "$work/version-info"
info() { tr -d '\0' < "$work/version-info" | sed -n "s/^$1=//p"; }
[ "$(info ProductVersion)" = "$version" ] || die "the executable says version '$(info ProductVersion)', not $version"
target=$(info Target)
[[ "$target" =~ ^[a-z0-9]+-[a-z0-9_]+$ ]] || die "the executable names no update target"

# The .deb, with its dependencies derived by dpkg-shlibdeps and checked against what the
# executable links.
(cd "$host_build" && cpack -G DEB -B "$work/cpack") > "$work/cpack.log" 2>&1 \
  || { tail -40 "$work/cpack.log" >&2; die "CPack failed"; }
deb=$(find "$work/cpack" -maxdepth 1 -name "${name}_*.deb" | head -1)
[ -n "$deb" ] || die "CPack made no .deb"
[ "$(dpkg-deb -f "$deb" Version)" = "$deb_version" ] || die "the .deb's version is not $deb_version"
mkdir -p "$work/unpacked"
dpkg-deb -x "$deb" "$work/unpacked"
python3 "$root/packaging/depends_check.py" "$deb" "$work/unpacked/usr/bin/$name" > "$work/depends.log" \
  || { cat "$work/depends.log" >&2; die "the .deb's dependencies do not cover what the program links"; }

# The update package: the same (stripped) executable the .deb installs, alone in a .tar.gz.
package_name="${name}_${version}_${target}.tar.gz"
mkdir -p "$work/package" "$out"
install -m 755 "$work/unpacked/usr/bin/$name" "$work/package/$name"
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$epoch" -C "$work/package" -cf - "$name" \
  | gzip -9 -n > "$work/$package_name"

# Signed; the trusted comment binds the file name and the version to the signature.
comment="timestamp:$(date +%s)"$'\t'"file:$package_name"$'\t'"version:$version"
sign=(minisign -S -s "$key" -m "$work/$package_name" -x "$work/$package_name.minisig" -t "$comment")
if [ -n "${CORVANE_UPDATER_SIGNING_PASSWORD:-}" ]; then
  printf '%s\n' "$CORVANE_UPDATER_SIGNING_PASSWORD" | "${sign[@]}" > "$work/sign.log" 2>&1
else
  "${sign[@]}" > "$work/sign.log" 2>&1
fi || { cat "$work/sign.log" >&2; die "signing failed"; }
key_id() { sed -n 2p "$1" | base64 -d | head -c 10 | tail -c 8 | od -An -tx1 | tr -d ' \n'; }
if ((!development)) && [ "$(key_id "$work/$package_name.minisig")" = "$(key_id "$root/devservice/fixtures/desktop/dev-updater.pub")" ]; then
  die "refusing a package signed with the development updater key"
fi
minisign -V -q -p "$work/builtin.pub" -m "$work/$package_name" -x "$work/$package_name.minisig" > /dev/null 2>&1 \
  || die "$mismatch"

# The feed.
python3 - "$work/latest.json" "$version" "$target" "$base_url" "$package_name" "$work/$package_name.minisig" \
  "${notes:-$(config productName) $version}" <<'EOF'
import base64, json, sys, time, urllib.parse
path, version, target, base_url, package, signature, notes = sys.argv[1:]
with open(signature, "rb") as f:
    signature = base64.b64encode(f.read()).decode()
feed = {
    "version": version,
    "notes": notes,
    "pub_date": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime()),
    "platforms": {target: {"url": base_url + urllib.parse.quote(package), "signature": signature}},
}
with open(path, "w") as f:
    json.dump(feed, f, indent=2)
    f.write("\n")
EOF

mv "$deb" "$work/$package_name" "$work/$package_name.minisig" "$work/latest.json" "$out/"
(cd "$out" && sha256sum -- *.deb *.tar.gz *.minisig latest.json > SHA256SUMS)
echo "release: $(config productName) $version ($target)$( ((development)) && echo ', DEVELOPMENT release: do not publish')"
ls -l "$out" | tail -n +2 | sed 's/^/  /'
