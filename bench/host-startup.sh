#!/usr/bin/env bash
# Host benchmark (not a test): under Xvfb, the time from process start until the page's
# first call reaches the host, the memory of the whole process tree (webview processes
# included) with the lean webview settings and with WebKit's defaults, and the size of the
# stripped release executable. Writes bench/results/host.md.
#   bench/host-startup.sh [runs per mode, default 5]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}

scripts/build.sh test >/dev/null
scripts/build.sh run >/dev/null
exe=build/test/host/corvane-desktop

# The desktop tests' harness starts Xvfb on a display nobody uses; it prints the number once it is up.
coproc XVFB { exec python3 host/tests/e2e/harness.py xvfb 1600x1200x24 2>/dev/null; }
xvfb=$XVFB_PID
scratch=$(mktemp -d /tmp/corvane-bench-XXXXXX)
trap 'kill $xvfb 2>/dev/null; rm -rf "$scratch"' EXIT
read -r display_number <&"${XVFB[0]}"
display=":$display_number"

# Every process below $1, itself included.
tree() {
  local pid=$1
  echo "$pid"
  for child in $(pgrep -P "$pid" || true); do tree "$child"; done
}
# Sum of a smaps_rollup field (kB) over the tree.
tree_kb() {
  local field=$1 pid=$2 total=0 value
  for p in $(tree "$pid"); do
    value=$(awk -v f="$field:" '$1 == f { print $2 }' "/proc/$p/smaps_rollup" 2>/dev/null || echo 0)
    total=$((total + ${value:-0}))
  done
  echo "$total"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

measure() {  # mode label, then env assignments
  local label=$1; shift
  : > "$scratch/ready.txt"; : > "$scratch/pss.txt"; : > "$scratch/rss.txt"; : > "$scratch/procs.txt"
  for i in $(seq "$runs"); do
    local home="$scratch/home-$label-$i"
    mkdir -p "$home"
    local start
    start=$(date +%s%3N)
    env "$@" HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
      DISPLAY="$display" CORVANE_TRACE_READY=1 "$exe" 2>"$scratch/err.txt" &
    local pid=$!
    for _ in $(seq 300); do grep -q '^corvane-ready' "$scratch/err.txt" && break; sleep 0.05; done
    local ready
    ready=$(awk '/^corvane-ready/ { print $2; exit }' "$scratch/err.txt")
    echo $((ready - start)) >> "$scratch/ready.txt"
    sleep 4  # let the page settle before counting memory
    tree_kb Pss "$pid" >> "$scratch/pss.txt"
    tree_kb Rss "$pid" >> "$scratch/rss.txt"
    tree "$pid" | wc -l >> "$scratch/procs.txt"
    kill "$pid"; wait "$pid" 2>/dev/null || true
  done
  printf '| %s | %s ms | %s MiB | %s MiB | %s |\n' "$label" "$(median < "$scratch/ready.txt")" \
    "$(( $(median < "$scratch/pss.txt") / 1024 ))" "$(( $(median < "$scratch/rss.txt") / 1024 ))" \
    "$(median < "$scratch/procs.txt")"
}

lean=$(measure "lean settings (shipped)" CORVANE_BENCH=1)
defaults=$(measure "WebKit defaults" CORVANE_BENCH_DEFAULT_SETTINGS=1)

cp build/run/host/corvane-desktop "$scratch/stripped"
strip "$scratch/stripped"
size_kib=$(( $(stat -c %s "$scratch/stripped") / 1024 ))
page_kib=$(( $(du -sb build/run/page | cut -f1) / 1024 ))

cat > bench/results/host.md <<MD
# Host start-up and memory

Measured by \`bench/host-startup.sh $runs\` on $(date -u +%Y-%m-%d) ($(nproc) cores, Xvfb, software rendering;
WebKitGTK $(pkg-config --modversion webkit2gtk-4.1)). Medians of $runs runs per row, each run with a fresh home.

- Ready: from launching the process until the page's first bridge call reaches the host.
- Memory: PSS and RSS summed over the program and its webview processes, 4 s after ready.

| Webview settings | Ready | PSS total | RSS total | Processes |
|---|---|---|---|---|
$lean
$defaults

Stripped release executable (page of ${page_kib} KiB embedded, Brotli-compressed): ${size_kib} KiB.

The lean settings: hardware acceleration "never", no WebGL, Web Audio or media, no page cache, and the
document-viewer cache model. "WebKit defaults" is the same build started with CORVANE_BENCH_DEFAULT_SETTINGS=1.
MD
cat bench/results/host.md
