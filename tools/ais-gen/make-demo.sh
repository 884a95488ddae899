#!/usr/bin/env bash
# Writes a short demo recording of both AIS channels for `make run-ais`:
#   tools/ais-gen/make-demo.sh OUT.cu8
# Uses the ais-gen program of the build tree (BUILD, default: build).
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 OUT.cu8" >&2
  exit 2
fi
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD:-build}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
gen="$build/ais-gen"
if [ ! -x "$gen" ]; then
  cmake --build "$build" --target ais-gen >/dev/null
fi
# Twenty seconds: the demo messages twice over, 25 dB Eb/N0, a dongle 1 ppm off.
exec "$gen" --demo --count 20 --snr 25 --freq-error 160 --gap 900 --lead 300 --seed 2018 -o "$1"
