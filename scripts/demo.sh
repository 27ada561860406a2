#!/usr/bin/env bash
# A short studio session without a display: makes a backing track and a sung line, mixes them
# with sonavel-mix (the studio's own mix code) and saves the mix as MP3, WMA and VOX.
# Usage: scripts/demo.sh [OUT_DIR]   (SONAVEL_MIX_BIN: the sonavel-mix binary to use)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
OUT=${1:-$ROOT/out}
MIX=${SONAVEL_MIX_BIN:-$ROOT/build/release/tools/sonavel-mix/sonavel-mix}
[ -x "$MIX" ] || { echo "demo: $MIX not found; build Sonavel first (scripts/run.sh)" >&2; exit 1; }
mkdir -p "$OUT"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# Backing track: four plucked chords (C, A minor, F, G), two seconds each, played twice,
# with a low sine bass under each chord; 16 seconds of stereo MP3.
chord() {  # name root third fifth bass
  sox -q -n -r 44100 -c 1 "$WORK/$1-chord.wav" synth 2 pluck "$2" pluck "$3" pluck "$4" remix - gain -n -8
  sox -q -n -r 44100 -c 1 "$WORK/$1-bass.wav" synth 2 sine "$5" fade q 0.05 2 0.3 gain -n -14
  sox -q -m "$WORK/$1-chord.wav" "$WORK/$1-bass.wav" "$WORK/$1.wav"
}
chord c C4 E4 G4 C2
chord am A3 C4 E4 A1
chord f F3 A3 C4 F1
chord g G3 B3 D4 G1
sox -q "$WORK"/c.wav "$WORK"/am.wav "$WORK"/f.wav "$WORK"/g.wav -c 2 "$WORK/backing.wav" repeat 1
ffmpeg -loglevel error -y -i "$WORK/backing.wav" -c:a libmp3lame -b:a 192k "$OUT/demo-backing.mp3"

# The "voice": a hummed melody with syllable-like swells, as a singer's recording would be,
# starting on the second chord of the clip.
notes=(E4 E4 G4 E4 C4 C4 D4 E4 A4 G4 E4 D4 C4 D4 E4 C4)
parts=()
for i in "${!notes[@]}"; do
  sox -q -n -r 44100 -c 1 "$WORK/n$i.wav" synth 0.5 sawtooth "${notes[$i]}" lowpass 1500 lowpass 1500 \
    tremolo 5 30 fade t 0.04 0.5 0.12 gain -n -6
  parts+=("$WORK/n$i.wav")
done
sox -q -n -r 44100 -c 1 "$WORK/lead-in.wav" trim 0 2
sox -q "$WORK/lead-in.wav" "${parts[@]}" -c 2 "$OUT/demo-voice.wav"

# The session: the clip is the first 12 seconds of the song; the voice at full level over
# the music at 70 percent, as with the music row's knob turned down a little.
for ext in mp3 wma vox; do
  "$MIX" mix --voice "$OUT/demo-voice.wav" --music "$OUT/demo-backing.mp3" --clip-start 0 --clip-end 12000 \
    --voice-level 100 --music-level 70 "$OUT/demo-mix.$ext" >/dev/null
done

echo "Demo session done. The mix of a sung line over a 12-second clip of a backing track:"
for ext in mp3 wma; do
  info=$(ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,bit_rate:format=duration \
    -of default=noprint_wrappers=1 "$OUT/demo-mix.$ext" | tr '\n' ' ')
  echo "  $OUT/demo-mix.$ext  $info"
done
vox_bytes=$(stat -c %s "$OUT/demo-mix.vox")
echo "  $OUT/demo-mix.vox  OKI ADPCM 8000 Hz mono, $vox_bytes bytes ($((vox_bytes * 2 / 8)) ms)"
echo "Sources: $OUT/demo-backing.mp3 (backing track), $OUT/demo-voice.wav (voice)"
