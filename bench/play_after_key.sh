#!/usr/bin/env bash
# Play or Record after a key choice on a 4-minute song, timed on the real window in a Release build.
#
# Usage: bench/play_after_key.sh BUILD_DIR [RUNS]
#   BUILD_DIR is configured as a Release build with the benchmarks on when it holds no build yet. Runs
#   play_after_key RUNS times per case (default 5): +1 then Play, +2 with 消除原唱 then Play, +1 then Record, each
#   in a fresh window (no kept render), the click right after the choice. Prints one line per run and a summary
#   per case (see play_after_key.cpp for what each figure measures). choice_wait_ms=N in the environment waits N
#   ms between the choice and the click, measuring the window's event round trip meanwhile.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: bench/play_after_key.sh BUILD_DIR [RUNS]}
runs=${2:-5}

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSONAVEL_TESTS=OFF \
        -DSONAVEL_BENCHMARKS=ON >/dev/null
fi
if ! log=$(cmake --build "$build" -j2 --target play_after_key 2>&1); then
    echo "$log" | tail -30 >&2
    exit 1
fi
echo "# $(grep -m1 '^CMAKE_BUILD_TYPE' "$build/CMakeCache.txt"), load $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
# The window is found by the fixture's working folder; the skin is the source tree's.
cd "$repo"
QT_QPA_PLATFORM=offscreen "$build/bench/play_after_key" "$runs"
