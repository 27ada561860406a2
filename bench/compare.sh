#!/usr/bin/env bash
# The engine (through sonavel-mix) against the reference tools on the same generated media, side by side.
#
# Usage: bench/compare.sh [BUILD_DIR]
#   BUILD_DIR holds a release build (default: build-release beside this script's repository; it is
#   configured as RelWithDebInfo (-O2) when it holds none yet, and sonavel-mix is built there).
#   SONAVEL_MIX=path/to/sonavel-mix uses that binary instead. RUNS=N sets the runs per tool (default 5).
#
# Each task runs the engine and the reference alternately RUNS times; the best wall time of each
# is compared (the least disturbed by other load on the machine), and the CPU times likewise.
# Needs ffmpeg, sox and GNU time (/usr/bin/time).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-5}
source "$repo/bench/bench_lib.sh"
bench_mix_media compare.sh "$repo" "${1:-$repo/build-release}" ffmpeg sox /usr/bin/time

# A song-like signal: chords with vibrato and tremolo, a little noise, different on each side.
left='0.22*sin(2*PI*220*t)*(1+0.4*sin(2*PI*1.7*t))+0.15*sin(2*PI*277.18*t+2*sin(2*PI*0.5*t))+0.1*sin(2*PI*329.63*t)+0.05*(random(0)-0.5)'
right='0.22*sin(2*PI*164.81*t)*(1+0.4*sin(2*PI*1.3*t))+0.15*sin(2*PI*246.94*t)+0.1*sin(2*PI*392*t+sin(2*PI*0.3*t))+0.05*(random(1)-0.5)'
echo "Generating media in $media ..."
ffmpeg -nostdin -v error -f lavfi -i "aevalsrc='$left|$right':s=44100:d=240" -c:a libmp3lame -b:a 192k "$media/song.mp3"
ffmpeg -nostdin -v error -f lavfi -i "aevalsrc='$left|$right':s=44100:d=180" -c:a pcm_s16le "$media/mix.wav"

# measure NAME COMMAND...: appends "wall cpu peakKB" of one run to $media/NAME
measure() {
    local name=$1
    shift
    /usr/bin/time -f "%e %U %S %M" -o "$media/time.out" "$@" >/dev/null 2>"$media/stderr.out" || {
        echo "failed: $*" >&2
        cat "$media/stderr.out" >&2
        exit 1
    }
    awk '{ printf "%.3f %.3f %d\n", $1, $2 + $3, $4 }' "$media/time.out" >>"$media/$name"
}

best() { sort -n -k"$2" "$media/$1" | head -1 | awk -v f="$2" '{ print $f }'; }

# task LABEL TARGET ENGINE-COMMAND -- REFERENCE-COMMAND
task() {
    local label=$1 target=$2
    shift 2
    local engine=() reference=()
    while [ "$1" != "--" ]; do engine+=("$1"); shift; done
    shift
    reference=("$@")
    rm -f "$media/engine" "$media/reference"
    for ((i = 0; i < runs; i++)); do
        measure engine "${engine[@]}"
        measure reference "${reference[@]}"
    done
    local ew rw ec rc
    ew=$(best engine 1); rw=$(best reference 1); ec=$(best engine 2); rc=$(best reference 2)
    printf "%-30s %8.3f s %8.3f s %7.2f   %8.3f s %8.3f s %7.2f   <= %s\n" "$label" "$ew" "$rw" \
        "$(awk -v a="$ew" -v b="$rw" 'BEGIN { print a / b }')" "$ec" "$rc" \
        "$(awk -v a="$ec" -v b="$rc" 'BEGIN { print a / b }')" "$target"
}

echo
echo "sonavel-mix: $mix   runs per tool: $runs   (best of the runs)"
printf "%-30s %10s %10s %7s   %10s %10s %7s   %s\n" "task" "engine" "reference" "ratio" "engine cpu" "ref cpu" \
    "ratio" "target"
# `info` reads a header only: decoding is timed by a conversion to WAV, which decodes every frame.
task "decode 4-min MP3 (to WAV)" 1.0 "$mix" convert "$media/song.mp3" "$media/engine.wav" -- \
    ffmpeg -nostdin -v error -i "$media/song.mp3" -c:a pcm_s16le -y "$media/reference.wav"
task "save 3 min as MP3 192k" 1.05 "$mix" convert "$media/mix.wav" "$media/engine.mp3" -- \
    ffmpeg -nostdin -v error -i "$media/mix.wav" -c:a libmp3lame -b:a 192k -y "$media/reference.mp3"
task "save 3 min as WMA 128k" 1.05 "$mix" convert "$media/mix.wav" "$media/engine.wma" -- \
    ffmpeg -nostdin -v error -i "$media/mix.wav" -c:a wmav2 -b:a 128k -y "$media/reference.wma"
task "save 3 min as VOX" 1.0 "$mix" convert "$media/mix.wav" "$media/engine.vox" -- \
    sox "$media/mix.wav" -r 8000 -c 1 "$media/reference.vox"

# Peak memory of decoding the song (converted to WAV) against its PCM size plus 40 MB.
frames=$("$mix" info "$media/song.mp3" | awk '$1 == "samples" { print $2 }')
channels=$("$mix" info "$media/song.mp3" | awk '$1 == "channels" { print $2 }')
pcm_kb=$((frames * channels * 2 / 1024))
rm -f "$media/peak"
measure peak "$mix" convert "$media/song.mp3" "$media/engine.wav"
peak_kb=$(awk '{ print $3 }' "$media/peak")
limit_kb=$((pcm_kb + 40 * 1024))
echo
printf "peak memory decoding the MP3 to WAV: %d KB (PCM %d KB + %d KB); limit PCM + 40 MB = %d KB: %s\n" "$peak_kb" \
    "$pcm_kb" "$((peak_kb - pcm_kb))" "$limit_kb" "$([ "$peak_kb" -le "$limit_kb" ] && echo within || echo OVER)"
