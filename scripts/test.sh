#!/usr/bin/env bash
# Installs what is missing, builds Sonavel with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs every test: unit, GUI (offscreen), end to end under Xvfb, and on PulseAudio and PipeWire null sinks.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${SONAVEL_TEST_BUILD:-$ROOT/build/test}
TSAN_BUILD=${SONAVEL_TSAN_BUILD:-$ROOT/build/tsan}
JOBS=$(nproc)
# How long each step took, at the end of the output.
steps=()
step_done() { steps+=("$(printf '%-34s %4d s (%d s in all)' "$1" $((SECONDS - step_start)) "$SECONDS")"); step_start=$SECONDS; }
step_start=$SECONDS

scripts/install-deps.sh
step_done "installing what is missing"

# The sanitizers' reports need a file and a line for each frame, not the types and variables of full debug
# information, whose making takes much of the compilers' and the linker's time.
LINE_TABLES=(-DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1)
# Clang builds the sanitizer builds in about 60 % of GCC's time (their code instrumented the same way, with
# the same runtimes); the release build and the package stay with GCC.
CLANG=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
# Each target's sources compiled in groups (a unity build): Qt's and GoogleTest's headers are read, and the
# inline code they bring instrumented, once per group instead of once per file. The benchmarks are built,
# optimised, and run by the scripts in bench/, not here.
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSONAVEL_SANITIZE=ON "${CLANG[@]}" "${LINE_TABLES[@]}" \
  -DSONAVEL_TESTS=ON -DSONAVEL_BENCHMARKS=OFF -DCMAKE_UNITY_BUILD=ON >/dev/null
cmake --build "$BUILD" -j"$JOBS"
step_done "ASan/UBSan build"

# fast_unwind_on_malloc=0: ALSA plugins load libraries for a moment while devices are listed (the
# a52 plugin loads libavcodec) and unload them; what those leak can only be traced back to
# libasound, and so be suppressed, through a full unwind of its stack.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1:fast_unwind_on_malloc=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$ROOT/scripts/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen

# The engine's threads (audio callback, recording writer, GUI), the signal tools' queues and the codecs once
# more under ThreadSanitizer, on the virtual sound card; only what runs there is built. The other window tests
# stay out: Qt itself is not built for it. The window's random walk runs there, shorter, with what Qt
# orders but the sanitizer cannot see told to it (scripts/tsan-qt.supp, TsanQtThreads.cpp). Built and
# run beside the tests below at the lowest priority, it takes the processors mostly when the tests
# leave them idle; it is over before the sound-server tests begin.
mkdir -p "$TSAN_BUILD"
(
  renice -n 19 -p "$BASHPID" >/dev/null 2>&1 || true
  cmake -S "$ROOT" -B "$TSAN_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSONAVEL_TSAN=ON "${CLANG[@]}" "${LINE_TABLES[@]}" \
    -DSONAVEL_TESTS=ON -DSONAVEL_BENCHMARKS=OFF -DCMAKE_UNITY_BUILD=ON >/dev/null
  cmake --build "$TSAN_BUILD" -j"$JOBS" --target engine_tests codec_tests signal_tests app_monkey_tests >"$TSAN_BUILD/build.log" 2>&1 ||
    { tail -50 "$TSAN_BUILD/build.log"; exit 1; }
  echo "ThreadSanitizer build done after $SECONDS s"
  tsan_status=0
  for tests in src/engine/tests/engine_tests src/codec/tests/codec_tests src/signal/tests/signal_tests; do
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 "$TSAN_BUILD/$tests" --gtest_brief=1 || tsan_status=1
  done
  # The sanitizer slows the window several times over: the walk's answer limit is a second here.
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$ROOT/scripts/tsan-qt.supp \
    QT_QPA_PLATFORM=offscreen SONAVEL_MONKEY_SEEDS=2 SONAVEL_MONKEY_ACTIONS=300 SONAVEL_MONKEY_ANSWER_MS=1000 \
    "$TSAN_BUILD/src/app/tests/app_monkey_tests" --gtest_brief=1 || tsan_status=1
  exit $tsan_status
) >"$TSAN_BUILD/tsan.log" 2>&1 &
tsan=$!

# Tests on a sound server of their own through a native path (label server) run beside the others, in a
# ctest of their own so that their waits in real time take no place of a test that computes. A test that
# fails there is run once more on a fresh server: the servers share a virtual machine's processors with
# whatever else runs on its host, and a stall of the host can fail one take in a hundred. A fault of the
# studio fails both; the first failure is still printed in full, and once more at the end.
ctest --test-dir "$BUILD" --output-on-failure -j"$JOBS" -L server -LE alone --repeat until-pass:2 \
  -O "$BUILD/server-tests.log" >/dev/null 2>&1 &
servers=$!

status=0
ctest --test-dir "$BUILD" --output-on-failure -j"$JOBS" -LE 'server|alone' -O "$BUILD/tests.log" || status=1
if ! wait "$servers"; then
  status=1
  echo "--- the tests on sound servers beside them"
  cat "$BUILD/server-tests.log"
fi
step_done "tests"

# What is left of it runs at normal priority now (where this user may raise it): on a machine busy
# with other work, the lowest priority would leave it waiting for a long time.
renice_normal() {
  local child
  for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do renice_normal "$child"; done
  renice -n 0 -p "$1" >/dev/null 2>&1 || true
}
renice_normal "$tsan"
wait "$tsan" || status=1
echo "--- ThreadSanitizer: the engine's and the codecs' tests"
cat "$TSAN_BUILD/tsan.log"
step_done "ThreadSanitizer (the rest of it)"

# Tests that need the machine alone (label alone) run one at a time, last: PortAudio on PulseAudio starves
# when other work keeps the processors busy, even work at the lowest priority (a first take then began
# two seconds after its click). Each is also run once more on a fresh server if it fails.
ctest --test-dir "$BUILD" --output-on-failure -L alone --repeat until-pass:2 \
  -O "$BUILD/sound-server-tests.log" || status=1
step_done "sound-server tests, alone"
# A failing test's output is long (a sound server's run prints pages); what it asserted is repeated last,
# where a shortened log still shows it, also when the test passed the second time.
if [ $status -ne 0 ] || grep -q ': Failure$' "$BUILD/tests.log" "$BUILD/server-tests.log" "$BUILD/sound-server-tests.log" 2>/dev/null; then
  echo "--- the failed checks"
  awk '/^=== run|^take lined up|^stream during the take|is in the take at|^the take began|\*\*\*Failed|^\[  FAILED  \]|The following tests FAILED/ { print; next }
       /: Failure$/ { left = 7 }
       left > 0 && !/^ALSA lib/ { print; left-- }' \
    "$BUILD/tests.log" "$BUILD/server-tests.log" "$BUILD/sound-server-tests.log" "$TSAN_BUILD/tsan.log" 2>/dev/null | tail -80 || true
fi
printf '%s\n' "${steps[@]}"
exit $status
