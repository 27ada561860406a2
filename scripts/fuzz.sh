#!/usr/bin/env bash
# Builds the readers' fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) and runs
# each for a fixed time from the seeds in fuzz/seeds/<target>, keeping what it learns in build/fuzz/corpus. A crash,
# a leak, undefined behaviour, an input slower than 10 s or one needing more than 2 GB stops that target with its
# input saved in build/fuzz/findings, and the script fails.
#   scripts/fuzz.sh [SECONDS] [TARGET...]     SECONDS per target (default 60); TARGETs among
#                                              lrc ultrastar tags session takes (default all)
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$ROOT/build/fuzz
SECONDS_EACH=${1:-60}
shift || true
TARGETS=("$@")
[ ${#TARGETS[@]} -gt 0 ] || TARGETS=(lrc ultrastar tags session takes)
command -v clang++ >/dev/null || { echo "fuzz: clang++ is missing" >&2; exit 1; }

CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSONAVEL_FUZZ=ON \
  -DSONAVEL_TESTS=OFF -DSONAVEL_BENCHMARKS=OFF -DCMAKE_UNITY_BUILD=ON >/dev/null || exit 1
nice -n 10 cmake --build "$BUILD" -j2 --target "${TARGETS[@]/#/fuzz_}" || exit 1

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export LSAN_OPTIONS=suppressions=$ROOT/scripts/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=()
for TARGET in "${TARGETS[@]}"; do
  CORPUS=$BUILD/corpus/$TARGET
  FINDINGS=$BUILD/findings/$TARGET
  mkdir -p "$CORPUS" "$FINDINGS"
  echo "fuzz: $TARGET for $SECONDS_EACH s"
  if ! "$BUILD/fuzz/fuzz_$TARGET" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -print_final_stats=1 -artifact_prefix="$FINDINGS/" "$CORPUS" "$ROOT/fuzz/seeds/$TARGET" \
    >"$BUILD/$TARGET.log" 2>&1; then
    failed+=("$TARGET")
    tail -40 "$BUILD/$TARGET.log"
  fi
  grep -E '^stat::number_of_executed_units|^stat::new_units_added' "$BUILD/$TARGET.log" | sed "s/^/fuzz: $TARGET /"
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: FAILED: ${failed[*]} (inputs in $BUILD/findings)"
  exit 1
fi
echo "fuzz: ${TARGETS[*]}: no finding in $SECONDS_EACH s each"
