#!/usr/bin/env bash
# The lead melody heard from generated songs (a voice-like lead with drift, vibrato, glides, breaths and
# consonants, centred, over piano chords and a pad panned apart, a centred bass, kick and snare and a panned
# hi-hat, in a stereo reverb), one song at each lead-to-accompaniment level of -5, 0 and +5 dB, saved as MP3
# and read back: raw pitch accuracy within 50 cents (target >= 85 % of the sung frames), voicing recall
# (>= 85 %), false alarms (<= 15 %), note onsets within 50 ms (F-measure >= 70 %), with the lead brought forward
# and on the plain mix; and the CPU time of a song (<= 5 s for 4 minutes).
#
# Usage: bench/melody_accuracy.sh [BUILD_DIR] [SECONDS]
#   BUILD_DIR holds a release build (default: build-release beside this script's repository; configured as
#   RelWithDebInfo (-O2) with the benchmarks when it holds none yet). SECONDS: each song's length (240).
#   KEEP=FOLDER keeps the three songs there as MP3.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build-release}
SECONDS_OF_SONG=${2:-240}

source "$ROOT/bench/bench_lib.sh"
bench_build "$ROOT" "$BUILD" melody_bench
"$BUILD/bench/melody_bench" "$SECONDS_OF_SONG" ${KEEP:+"$KEEP"}
