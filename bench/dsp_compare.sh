#!/usr/bin/env bash
# The clip and mix processing against the reference tools, side by side on generated media:
#   key shift of a 3-minute clip by +2 semitones, `sonavel-mix convert --key 2` vs `rubberband -3 -p 2`
#     (the same library, R3 engine, offline with its study pass; both read and write WAV) (target <= 1.0)
#   the loudness pass of a 3-minute mix (measure, gain, true-peak limiter) vs `ffmpeg -af ebur128`
#     (the measurement alone) (target <= 0.5)
# The in-process times (files already read) are printed beside them. Best of RUNS runs each.
#
# Usage: bench/dsp_compare.sh [BUILD_DIR]
#   BUILD_DIR holds a release build (default: build-release beside this script's repository; it is
#   configured as RelWithDebInfo (-O2) with the benchmarks when it holds none yet). RUNS=N sets the
#   runs per tool (default 3). Needs ffmpeg, sox and rubberband (rubberband-cli).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build-release}
RUNS=${RUNS:-3}
for tool in ffmpeg sox rubberband; do
  command -v "$tool" >/dev/null || { echo "dsp_compare.sh needs $tool" >&2; exit 1; }
done

source "$ROOT/bench/bench_lib.sh"
bench_build "$ROOT" "$BUILD" sonavel-mix dsp_bench
MIX=$BUILD/tools/sonavel-mix/sonavel-mix
BENCH=$BUILD/bench/dsp_bench

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# A 3-minute stereo clip of music-like material (a chord, a bass and a beat-like tremolo, panned),
# and a 3-minute mix of it with a voice, quieter than the target.
ffmpeg -loglevel error -f lavfi -i "sine=f=220:d=180:sample_rate=44100" -f lavfi -i "sine=f=277:d=180:sample_rate=44100" \
  -f lavfi -i "sine=f=55:d=180:sample_rate=44100,tremolo=f=2:d=0.8" \
  -filter_complex "[0][1][2]amerge=inputs=3,pan=stereo|c0=0.5*c0+0.2*c1+0.4*c2|c1=0.2*c0+0.5*c1+0.4*c2" \
  -c:a pcm_s16le "$WORK/clip.wav"
ffmpeg -loglevel error -i "$WORK/clip.wav" -f lavfi -i "sine=f=440:d=180:sample_rate=44100,tremolo=f=4:d=0.6" \
  -filter_complex "[1]aformat=channel_layouts=stereo[v];[0][v]amix=inputs=2:normalize=0,volume=0.3" \
  -c:a pcm_s16le "$WORK/mix.wav"

best_inner() {  # key command...: best of the value the command prints as key=...
  local key=$1 best=999999999 t
  shift
  for _ in $(seq "$RUNS"); do
    t=$("$@" | sed -n "s/.*$key=\([0-9.]*\).*/\1/p")
    best=$(awk -v a="$best" -v b="$t" 'BEGIN { print (b < a) ? b : a }')
  done
  echo "$best"
}

key_ms=$(best "$MIX" convert "$WORK/clip.wav" "$WORK/up2.wav" --key 2)
rb_ms=$(best rubberband -3 -q -p 2 "$WORK/clip.wav" "$WORK/rb.wav")
render_ms=$(best_inner render_ms "$BENCH" key "$WORK/clip.wav" 2)

pass_ms=$(best_inner pass_ms "$BENCH" loudness "$WORK/mix.wav" -14)
ebur_ms=$(best ffmpeg -nostats -i "$WORK/mix.wav" -af ebur128 -f null -)
lufs=$("$BENCH" loudness "$WORK/mix.wav" -14 | sed -n 's/.*lufs=\([-0-9.]*\).*/\1/p')

echo "Processing of 3 minutes of 44.1 kHz stereo (best of $RUNS):"
awk -v a="$key_ms" -v b="$rb_ms" -v r="$render_ms" 'BEGIN { printf "  key +2: sonavel-mix convert --key 2 %6d ms   rubberband -3 -p 2 %6d ms   ratio %.2f (target <= 1.0); render alone %.0f ms\n", a, b, a / b, r }'
awk -v a="$pass_ms" -v b="$ebur_ms" -v l="$lufs" 'BEGIN { printf "  loudness pass to -14 LUFS %8.0f ms   ffmpeg -af ebur128   %6d ms   ratio %.2f (target <= 0.5); reached %s LUFS\n", a, b, a / b, l }'
