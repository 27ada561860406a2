#!/usr/bin/env bash
# The mix against the reference tools, side by side on generated media, printed as ratios:
#   the mix of a voice WAV and a clip WAV into a WAV, streamed (read, sum, write) vs `sox -m` of the same
#   WAVs (target <= 0.3)
#   `sonavel-mix mix ... out.mp3` vs ffmpeg amix + libmp3lame at the same bitrate (target <= 1.0)
# Each figure is the best of a few runs, so that a busy moment of the machine does not count.
#
# Usage: bench/mix_compare.sh [BUILD_DIR]
#   BUILD_DIR holds a release build (default: build-release beside this script's repository; it is
#   configured as RelWithDebInfo (-O2) when it holds none yet, and sonavel-mix is built there).
#   RUNS=N sets the runs per tool (default 3). Needs ffmpeg and sox.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build-release}
RUNS=${RUNS:-3}
for tool in ffmpeg sox; do
  command -v "$tool" >/dev/null || { echo "mix_compare.sh needs $tool" >&2; exit 1; }
done

source "$ROOT/bench/bench_lib.sh"
bench_build "$ROOT" "$BUILD" sonavel-mix
MIX=$BUILD/tools/sonavel-mix/sonavel-mix

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# A 4-minute stereo MP3 song (192 kbit/s), a 3-minute voice WAV, and the song's clip 0:30-3:30.
ffmpeg -loglevel error -f lavfi -i "sine=f=220:d=240:sample_rate=44100" -f lavfi -i "sine=f=331:d=240:sample_rate=44100" \
  -filter_complex "[0][1]amerge=inputs=2,volume=0.5" -c:a libmp3lame -b:a 192k "$WORK/song.mp3"
ffmpeg -loglevel error -f lavfi -i "sine=f=440:d=180:sample_rate=44100,tremolo=f=4:d=0.6" -ac 2 \
  -c:a pcm_s16le "$WORK/voice.wav"
ffmpeg -loglevel error -ss 30 -t 180 -i "$WORK/song.mp3" -c:a pcm_s16le "$WORK/clip.wav"


# The mix streams from the files to the file: timed by the tool from its first read to its last write, on
# the very WAVs sox mixes.
build_ms=999999
for _ in $(seq "$RUNS"); do
  t=$("$MIX" mix --report-build-ms --voice "$WORK/voice.wav" --music "$WORK/clip.wav" "$WORK/built.wav" 2>&1 \
    >/dev/null | sed -n 's/^build_ms=//p')
  build_ms=$(awk -v a="$build_ms" -v b="$t" 'BEGIN { print (b < a) ? b : a }')
done
sox_ms=$(best sox -m "$WORK/voice.wav" "$WORK/clip.wav" "$WORK/sox.wav")

mix_ms=$(best "$MIX" mix --voice "$WORK/voice.wav" --music "$WORK/song.mp3" --clip-start 30000 --clip-end 210000 \
  "$WORK/out.mp3")
ffmpeg_ms=$(best ffmpeg -loglevel error -y -i "$WORK/voice.wav" -ss 30 -t 180 -i "$WORK/song.mp3" \
  -filter_complex "[0][1]amix=inputs=2:duration=longest:normalize=0" -c:a libmp3lame -b:a 192k "$WORK/ffmpeg.mp3")

echo "Mix of a 3-minute voice and a 3-minute clip of a 4-minute MP3 song (best of $RUNS):"
awk -v a="$build_ms" -v b="$sox_ms" 'BEGIN { printf "  mix WAVs to WAV   %8.1f ms   sox -m          %6d ms   ratio %.2f (target <= 0.3)\n", a, b, a / b }'
awk -v a="$mix_ms" -v b="$ffmpeg_ms" 'BEGIN { printf "  sonavel-mix mix   %8d ms   ffmpeg amix+mp3 %6d ms   ratio %.2f (target <= 1.0)\n", a, b, a / b }'
