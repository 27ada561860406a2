#!/usr/bin/env bash
# 修音 and the voice effects: a generated take sung 30-60 cents off its notes with vibrato corrected at full
# strength (frames within 20 cents before and after, target >= 90 %; length; spectral flux at note changes; the
# spectral envelope, target within 1 dB; CPU time per 3 minutes, target <= 3 s), and each preset chain at 128
# frames / 48 kHz (CPU share of one core, target <= 10 %; latency heard against what its plugins report).
#
# Usage: bench/tune_bench.sh [BUILD_DIR] [SECONDS]
#   BUILD_DIR holds a release build (default: build-release beside this script's repository; configured as
#   RelWithDebInfo (-O2) with the benchmarks when it holds none yet). SECONDS: the take's length (default 180).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build-release}
SECONDS_OF_TAKE=${2:-180}

source "$ROOT/bench/bench_lib.sh"
bench_build "$ROOT" "$BUILD" tune_bench
"$BUILD/bench/tune_bench" "$SECONDS_OF_TAKE"
