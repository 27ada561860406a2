#!/usr/bin/env bash
# The pitch tracker against a plain YIN (aubio's yinfast) on three generated minutes of singing
# with vibrato, glides, note changes and octave leaps, breaths, room noise 20 dB under the voice
# and the music leaking in at -12 dB: raw pitch accuracy within 50 cents (target >= 95 % of the
# sung frames), voicing recall (>= 95 %), false alarms (<= 5 %), and the CPU time of tracing the
# three minutes on one core (< 1 s). Frames within 30 ms of a note's start, end or change are
# left out, as usual.
#
# Usage: bench/pitch_accuracy.sh [BUILD_DIR] [SECONDS]
#   BUILD_DIR holds a release build (default: build-release beside this script's repository; it is
#   configured as RelWithDebInfo (-O2) with the benchmarks when it holds none yet). RUNS=N sets the
#   timed runs (default 3).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build-release}
SECONDS_OF_SINGING=${2:-180}
RUNS=${RUNS:-3}

source "$ROOT/bench/bench_lib.sh"
bench_build "$ROOT" "$BUILD" pitch_bench
"$BUILD/bench/pitch_bench" "$SECONDS_OF_SINGING" "$RUNS"
