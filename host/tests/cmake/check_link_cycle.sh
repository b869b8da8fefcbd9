#!/usr/bin/env bash
# Configures tests/cmake/link_cycle, whose libraries link in a circle, and expects the
# configuration to fail with the circle named. Usage: check_link_cycle.sh CMAKE CMAKE_DIR
set -uo pipefail
cmake_exe=$1
cmake_dir=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
output=$("$cmake_exe" -S "$(dirname "$0")/link_cycle" -B "$scratch" -DCORVANE_CMAKE_DIR="$cmake_dir" 2>&1)
status=$?
if [ "$status" -eq 0 ]; then
  echo "the configuration succeeded although its libraries link in a circle"
  exit 1
fi
if ! grep -q "link in a circle: top -> middle -> bottom -> top" <<<"$output"; then
  echo "the configuration failed without naming the circle:"
  echo "$output"
  exit 1
fi
