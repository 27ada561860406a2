#!/usr/bin/env bash
# Installs what is missing, builds Sonavel with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs every test: unit, GUI (offscreen), end to end under Xvfb, and on PulseAudio and PipeWire null sinks.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${SONAVEL_TEST_BUILD:-$ROOT/build/test}

scripts/install-deps.sh

# The benchmarks are built, optimised, and run by the scripts in bench/, not here.
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSONAVEL_SANITIZE=ON \
  -DSONAVEL_TESTS=ON -DSONAVEL_BENCHMARKS=OFF >/dev/null
cmake --build "$BUILD" -j"$(nproc)"

# fast_unwind_on_malloc=0: ALSA plugins load libraries for a moment while devices are listed (the
# a52 plugin loads libavcodec) and unload them; what those leak can only be traced back to
# libasound, and so be suppressed, through a full unwind of its stack.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1:fast_unwind_on_malloc=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$ROOT/scripts/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen

# Tests that own a sound server run one at a time; everything else in parallel.
status=0
ctest --test-dir "$BUILD" --output-on-failure -j"$(nproc)" -LE 'pulse|pipewire' || status=1
ctest --test-dir "$BUILD" --output-on-failure -L 'pulse|pipewire' || status=1

# The engine's threads (audio callback, recording writer, GUI) and the codecs once more under
# ThreadSanitizer, on the virtual sound card; only what runs here is built. The window tests stay
# out: Qt itself is not built for it.
TSAN_BUILD=${SONAVEL_TSAN_BUILD:-$ROOT/build/tsan}
cmake -S "$ROOT" -B "$TSAN_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSONAVEL_TSAN=ON \
  -DSONAVEL_TESTS=ON -DSONAVEL_BENCHMARKS=OFF >/dev/null
cmake --build "$TSAN_BUILD" -j"$(nproc)" --target engine_tests codec_tests
for tests in src/engine/tests/engine_tests src/codec/tests/codec_tests; do
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 "$TSAN_BUILD/$tests" --gtest_brief=1 || status=1
done
exit $status
