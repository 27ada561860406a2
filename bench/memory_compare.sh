#!/usr/bin/env bash
# Peak memory of sonavel-mix on a 60-minute song beside ffmpeg doing the same work, on generated media.
#
# Usage: bench/memory_compare.sh [BUILD_DIR]
#   BUILD_DIR holds a release build (default: build-release beside this script's repository; it is
#   configured as RelWithDebInfo (-O2) when it holds none yet, and sonavel-mix is built there).
#   SONAVEL_MIX=path/to/sonavel-mix uses that binary instead. MINUTES=N sets the song's length (60).
# Prints one row per task: the peak resident memory (GNU time's maximum RSS) of each tool.
# Needs ffmpeg, ffprobe and GNU time (/usr/bin/time); about 2 GB in the temporary folder.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
minutes=${MINUTES:-60}
source "$repo/bench/bench_lib.sh"
bench_mix_media memory_compare.sh "$repo" "${1:-$repo/build-release}" ffmpeg ffprobe /usr/bin/time

seconds=$((minutes * 60))
echo "Generating a ${minutes}-minute song and a 3-minute voice in $media ..."
ffmpeg -nostdin -v error -f lavfi -i "sine=f=220:sample_rate=44100:d=$seconds" -af "pan=stereo|c0=c0|c1=0.8*c0" \
    -c:a libmp3lame -b:a 192k "$media/song.mp3"
ffmpeg -nostdin -v error -i "$media/song.mp3" -c:a pcm_s16le "$media/song.wav"
ffmpeg -nostdin -v error -f lavfi -i "sine=f=440:sample_rate=44100:d=180" -ac 2 -c:a pcm_s16le "$media/voice.wav"

# peak_mb COMMAND...: the command's maximum resident set in MB (its output thrown away).
peak_mb() {
    /usr/bin/time -f "%M" -o "$media/rss" "$@" >/dev/null 2>"$media/err" || {
        cat "$media/err" >&2
        echo "failed: $*" >&2
        exit 1
    }
    awk '{ printf "%.0f", $1 / 1024 }' "$media/rss"
}

row() { printf "%-44s %10s MB %10s MB\n" "$1" "$2" "$3"; }
printf "%-44s %13s %13s\n" "peak memory (max RSS)" "sonavel-mix" "ffmpeg"
row "info, ${minutes}-min WAV" "$(peak_mb "$mix" info "$media/song.wav")" \
    "$(peak_mb ffprobe -v error -show_streams "$media/song.wav")"
row "info, ${minutes}-min MP3" "$(peak_mb "$mix" info "$media/song.mp3")" \
    "$(peak_mb ffprobe -v error -count_frames -show_streams "$media/song.mp3")"
row "convert ${minutes}-min MP3 to WAV" "$(peak_mb "$mix" convert "$media/song.mp3" "$media/a.wav")" \
    "$(peak_mb ffmpeg -nostdin -v error -y -i "$media/song.mp3" -c:a pcm_s16le "$media/b.wav")"
row "convert ${minutes}-min MP3 to MP3 192k" "$(peak_mb "$mix" convert "$media/song.mp3" "$media/a.mp3")" \
    "$(peak_mb ffmpeg -nostdin -v error -y -i "$media/song.mp3" -c:a libmp3lame -b:a 192k "$media/b.mp3")"
row "mix 3-min voice + ${minutes}-min MP3 to WAV" \
    "$(peak_mb "$mix" mix --voice "$media/voice.wav" --music "$media/song.mp3" "$media/m.wav")" \
    "$(peak_mb ffmpeg -nostdin -v error -y -i "$media/voice.wav" -i "$media/song.mp3" \
        -filter_complex "amix=inputs=2:duration=longest:normalize=0" -c:a pcm_s16le "$media/n.wav")"
row "mix 3-min voice + ${minutes}-min MP3 --loudness -14" \
    "$(peak_mb "$mix" mix --voice "$media/voice.wav" --music "$media/song.mp3" --loudness -14 "$media/m.wav")" \
    "$(peak_mb ffmpeg -nostdin -v error -y -i "$media/voice.wav" -i "$media/song.mp3" \
        -filter_complex "amix=inputs=2:duration=longest:normalize=0,loudnorm=I=-14:TP=-1" -c:a pcm_s16le "$media/n.wav")"
# The key shift studies the whole clip and the vocal reduction decides on it at its end: both work
# from a copy in the temporary folder (about 30 MB a minute at most), not from memory. These take
# minutes of CPU each for an hour.
row "convert ${minutes}-min MP3 to WAV --key 2" \
    "$(peak_mb "$mix" convert "$media/song.mp3" "$media/a.wav" --key 2)" \
    "$(peak_mb ffmpeg -nostdin -v error -y -i "$media/song.mp3" -af "rubberband=pitch=1.122462" -c:a pcm_s16le "$media/b.wav")"
row "mix 3-min voice + ${minutes}-min MP3 --key 2 --reduce-vocals" \
    "$(peak_mb "$mix" mix --voice "$media/voice.wav" --music "$media/song.mp3" --key 2 --reduce-vocals "$media/m.wav")" -
