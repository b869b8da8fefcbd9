#!/usr/bin/env bash
# Fuzzes every reader of outside input with libFuzzer (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) for SECONDS each (default 60), starting from the seeds in
# host/fuzz/corpus. New inputs go to the build folder's corpus, crashes to its artifacts
# folder; a summary table (markdown) ends the output. Not part of the test command, which
# replays the committed corpora once (fuzz_corpus_* in host/test.sh).
#   scripts/fuzz.sh [seconds] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true

if ! command -v clang++ >/dev/null || [ -z "$(find /usr/lib/llvm-*/lib/clang -name 'libclang_rt.fuzzer-x86_64.a' 2>/dev/null)" ]; then
  echo "fuzz: needs clang and libFuzzer; on Debian: apt-get install clang libclang-rt-14-dev" >&2
  exit 1
fi

out="${CORVANE_BUILD_DIR:-build}/fuzz"
mkdir -p "$out"
cmake --no-warn-unused-cli -S host -B "$out/host" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_FUZZ=ON -DBUILD_TESTING=ON -DCORVANE_TEST_BUILD=OFF \
  -DCORVANE_PAGE_DIR="$PWD/host/placeholder-page" >/dev/null
targets=("$@")
if ((${#targets[@]} == 0)); then
  read -r -a targets <<<"$(sed -n '/^set(CORVANE_FUZZ_TARGETS/,/)/p' host/fuzz/CMakeLists.txt | tr -d '()' |
    sed 's/set\|CORVANE_FUZZ_TARGETS//g' | tr '\n' ' ')"
fi
cmake --build "$out/host" -j2 --target "${targets[@]/#/fuzz_}" >/dev/null

summary=("| target | seconds | runs | coverage (edges) | corpus | result |" "| --- | --- | --- | --- | --- | --- |")
failed=0
for target in "${targets[@]}"; do
  work="$out/corpus/$target" artifacts="$out/artifacts/$target/"
  mkdir -p "$work" "$artifacts"
  log="$out/$target.log"
  echo "fuzz: $target for ${seconds}s" >&2
  status=0
  ASAN_OPTIONS=detect_leaks=1 "$out/host/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -max_len=262144 -print_final_stats=1 -artifact_prefix="$artifacts" \
    "$work" "host/fuzz/corpus/$target" >"$log" 2>&1 || status=$?
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*' || echo "?")
  size=$(find "$work" -type f | wc -l)
  if ((status == 0)); then
    result="no fault"
  else
    failed=1
    result="FAULT: $(grep -m1 -o 'ERROR: [A-Za-z]*: [^ ]*\|property does not hold: .*\|runtime error: .*' "$log" || echo "see $log")"
    result+=" ($(ls "$artifacts" | head -1))"
  fi
  summary+=("| $target | $seconds | $runs | $cov | $size | $result |")
done
printf '%s\n' "${summary[@]}"
exit $failed
