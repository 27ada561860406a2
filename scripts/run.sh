#!/usr/bin/env bash
# Installs what is missing, builds Sonavel and starts the studio.
# Without a display it shows that Sonavel works instead: the window is run under Xvfb and
# photographed (out/screenshot*.png: as it opens, at 2x, metering the microphone), and a short demo
# session mixes a voice over a backing
# track and saves the mix (out/demo-mix.*).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${SONAVEL_BUILD:-$ROOT/build/release}

scripts/install-deps.sh
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSONAVEL_TESTS=OFF \
  -DSONAVEL_BENCHMARKS=OFF >/dev/null
cmake --build "$BUILD" -j"$(nproc)"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  # The skin is read from "img" in the current directory.
  cd "$ROOT"
  exec "$BUILD/src/app/sonavel"
fi

echo "No display: running Sonavel under Xvfb and a demo session instead."
mkdir -p "$ROOT/out"
export SONAVEL_BIN="$BUILD/src/app/sonavel"
scripts/screenshot.sh "$ROOT/out/screenshot.png"
SONAVEL_SCREENSHOT_SCALE=2 scripts/screenshot.sh "$ROOT/out/screenshot-2x.png"
SONAVEL_SCREENSHOT_METER=1 scripts/screenshot.sh "$ROOT/out/screenshot-meter.png"
echo "Screenshots of the studio window: $ROOT/out/screenshot.png (as it opens), $ROOT/out/screenshot-2x.png"
echo "  (on a 2x screen), $ROOT/out/screenshot-meter.png (the banner metering the microphone)"
SONAVEL_MIX_BIN="$BUILD/tools/sonavel-mix/sonavel-mix" scripts/demo.sh "$ROOT/out"
