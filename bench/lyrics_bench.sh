#!/usr/bin/env bash
# The lyrics readers on generated files of growing size, timed in-process (lyrics_bench): an LRC line of n
# stamps over n word stamps, a karaoke file of n notes, an MP3 whose SYLT holds n entries.
#
# Usage: bench/lyrics_bench.sh [BUILD_DIR] [LARGEST]
#   BUILD_DIR: a release build (default build-release beside this script's repository; configured as
#   RelWithDebInfo when it holds none). LARGEST: the most entries (default 1000000; the LRC line goes to
#   LARGEST / 50 stamps). Each row gives the time, the time per entry and "x", the ratio to the row before:
#   about 2 for twice the entries where the reader is linear, about 4 where it is quadratic.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build-release}
source "$repo/bench/bench_lib.sh"
bench_build "$repo" "$build" lyrics_bench
"$build/bench/lyrics_bench" "${2:-1000000}"
