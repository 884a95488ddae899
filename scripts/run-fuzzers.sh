#!/usr/bin/env bash
# Runs every libFuzzer target of a KX_FUZZ build for a bounded time. The seed
# corpus in the repository is only read; new inputs go to a scratch copy.
set -euo pipefail
build=${1:-build-fuzz}
seconds=${2:-20}
list="$build/fuzz/targets.txt"
[ -s "$list" ] || { echo "No fuzz targets in $list"; exit 0; }
status=0
while read -r name corpus; do
  [ -n "$name" ] || continue
  work="$build/fuzz/work/$name"
  rm -rf "$work" && mkdir -p "$work"
  cp -r "$corpus"/. "$work"/ 2>/dev/null || true
  echo "== fuzzing $name for ${seconds}s"
  if ! "$build/fuzz/$name" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$build/fuzz/$name-" "$work" \
      > "$build/fuzz/$name.log" 2>&1; then
    echo "!! $name found a crash; see $build/fuzz/$name.log"
    tail -40 "$build/fuzz/$name.log"
    status=1
  else
    grep -E 'stat::number_of_executed_units|Done' "$build/fuzz/$name.log" | tail -2 || true
  fi
done < "$list"
exit $status
