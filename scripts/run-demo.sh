#!/usr/bin/env bash
# Starts one of the receivers on a generated demo recording through the replay
# stand-in for librtlsdr, so the programs can be seen working without a dongle.
#   scripts/run-demo.sh kestrix     (make run)
#   scripts/run-demo.sh marlowen    (make run-ais)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
program=${1:-kestrix}
demo_dir="$BUILD/demo"
mkdir -p "$demo_dir"

case "$program" in
  kestrix)
    recording="$demo_dir/acars-demo.cu8"
    generator=tools/acars-gen/make-demo.sh
    default_args="--freq 131525000 --freq 131725000 --freq 131550000"
    web_note=" The web page is at http://localhost:8080/ (--http-port changes the port)."
    ;;
  marlowen)
    recording="$demo_dir/ais-demo.cu8"
    generator=tools/ais-gen/make-demo.sh
    default_args="--net 10110"
    web_note=""
    ;;
  *)
    echo "usage: $0 kestrix|marlowen" >&2
    exit 2
    ;;
esac

if [ ! -s "$recording" ]; then
  echo "Generating the demo recording $recording ..."
  BUILD="$BUILD" bash "$generator" "$recording"
fi
# The generator may say which options fit its recording.
args=$default_args
if [ -s "$recording.args" ]; then
  args=$(cat "$recording.args")
fi

cat <<MSG
==============================================================================
 DEMO: $program is replaying generated demo data from
   $recording
 through the replay stand-in for librtlsdr ($BUILD/replay), in a loop.
 No radio is used. Press Ctrl-C to stop.$web_note

 With a real RTL-SDR dongle plugged in, run the program directly, e.g.
   $BUILD/$program $args
 To replay your own recording made with rtl_sdr, see README.md ("Replaying recordings").
==============================================================================
MSG

export LD_LIBRARY_PATH="$BUILD/replay${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export RTLSDR_REPLAY_FILE="$recording"
export RTLSDR_REPLAY_LOOP=1
# Ctrl-C reaches the program, which shuts down in order; report how it ended.
trap '' INT
status=0
# shellcheck disable=SC2086
(trap - INT; exec "$BUILD/$program" $args) || status=$?
echo "$program stopped with exit code $status"
exit $status
