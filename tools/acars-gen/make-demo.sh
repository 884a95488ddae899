#!/usr/bin/env bash
# Writes the ACARS demo recording for `make run`:
#   tools/acars-gen/make-demo.sh OUT.cu8
# About 45 s on 131.525, 131.550 and 131.725 MHz with the messages of
# demo-messages.tsv, at a comfortable level and a transmitter 300 Hz off.
# Also writes OUT.cu8.args (the receiver options that fit the recording) and
# OUT.cu8.expected.tsv (what a receiver should decode).
# Uses the acars-gen program of the build tree (BUILD, default: build).
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 OUT.cu8" >&2
  exit 2
fi
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${BUILD:-build}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
gen="$build/acars-gen"
if [ ! -x "$gen" ]; then
  cmake --build "$build" --target acars-gen >/dev/null
fi
"$gen" --freq 131.525,131.550,131.725 --input "$here/demo-messages.tsv" \
  --ebn0 24 --offset 300 --gap 3 --lead 1 --duration 45 --seed 2018 \
  --expected "$1.expected.tsv" --output "$1"
echo "--freq 131525000 --freq 131550000 --freq 131725000" > "$1.args"
