#!/usr/bin/env bash
# The window's longest stall while the mix of a long clip is built for play and saved, on the real window.
#
# Usage: bench/mix_freeze.sh BUILD_DIR [SECONDS] [RUNS]
#   BUILD_DIR is configured as a Release build with the benchmarks on when it holds no build yet. See
#   mix_freeze.cpp for the figures.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: bench/mix_freeze.sh BUILD_DIR [SECONDS] [RUNS]}

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSONAVEL_TESTS=OFF \
        -DSONAVEL_BENCHMARKS=ON >/dev/null
fi
if ! log=$(nice -n 10 cmake --build "$build" -j2 --target mix_freeze 2>&1); then
    echo "$log" | tail -30 >&2
    exit 1
fi
echo "# $(grep -m1 '^CMAKE_BUILD_TYPE' "$build/CMakeCache.txt"), load $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
cd "$repo"
QT_QPA_PLATFORM=offscreen "$build/bench/mix_freeze" "${2:-180}" "${3:-3}"
