# What the benchmark scripts share: a release build of the targets they time, and best-of timing.
# Sourced by the scripts in bench/; the sourcing script sets RUNS for best.

# bench_build REPO BUILD_DIR TARGET...: builds the targets in BUILD_DIR, configured as RelWithDebInfo
# (-O2) when it holds no build yet, and with the benchmarks turned on when it has them off (another
# script may have configured it). Prints the end of the build log and fails when the build fails.
bench_build() {
    local repo=$1 build=$2 log
    shift 2
    if [ ! -f "$build/CMakeCache.txt" ]; then
        cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSONAVEL_TESTS=OFF \
            -DSONAVEL_BENCHMARKS=ON >/dev/null
    elif ! grep -q '^SONAVEL_BENCHMARKS:BOOL=ON' "$build/CMakeCache.txt"; then
        cmake -S "$repo" -B "$build" -DSONAVEL_BENCHMARKS=ON >/dev/null
    fi
    if ! log=$(cmake --build "$build" -j2 --target "$@" 2>&1); then
        echo "$log" | tail -30 >&2
        return 1
    fi
}

now_ms() { date +%s%3N; }

# best COMMAND...: the best wall time in ms of RUNS runs.
best() {
    local best_ms=999999999 t0 t1
    for _ in $(seq "$RUNS"); do
        t0=$(now_ms); "$@" >/dev/null 2>&1; t1=$(now_ms)
        ((t1 - t0 < best_ms)) && best_ms=$((t1 - t0))
    done
    echo "$best_ms"
}

# bench_mix REPO BUILD_DIR: sets MIX to $SONAVEL_MIX when given, else to the sonavel-mix bench_build builds.
bench_mix() {
    MIX=${SONAVEL_MIX:-}
    [ -n "$MIX" ] && return 0
    bench_build "$1" "$2" sonavel-mix || return 1
    MIX=$2/tools/sonavel-mix/sonavel-mix
}

# bench_mix_media SCRIPT REPO BUILD_DIR TOOL...: the start of a script timing sonavel-mix against other
# tools: sets mix to the program bench_mix chooses, checks the tools as bench_needs does, and sets media
# to a temporary folder removed when the script ends.
bench_mix_media() {
    local script=$1 repo=$2 build=$3
    shift 3
    bench_mix "$repo" "$build" || exit 1
    mix=$MIX
    bench_needs "$script" "$@"
    media=$(mktemp -d)
    trap 'rm -rf "$media"' EXIT
}

# bench_needs SCRIPT TOOL...: ends the script with a message when a tool it needs is missing.
bench_needs() {
    local script=$1 tool
    shift
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "$script needs $tool" >&2; exit 1; }
    done
}
