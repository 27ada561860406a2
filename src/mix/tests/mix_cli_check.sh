#!/usr/bin/env bash
# `sonavel-mix mix` from the outside: lengths and formats of the saved mix, where voice and clip
# lie in it, levels and mute, one-line errors (status 2 for wrong arguments, 1 for a file that fails), and no
# temporary files left behind.
# Usage: mix_cli_check.sh PATH/TO/sonavel-mix
set -uo pipefail

mix=${1:?usage: mix_cli_check.sh PATH/TO/sonavel-mix}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TMPDIR=$work/tmp
mkdir -p "$TMPDIR"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

run() {
    "$mix" mix "$@" >"$work/stdout" 2>"$work/stderr"
    status=$?
    err=$(cat "$work/stderr")
}
duration_ms() { ffprobe -v error -show_entries format=duration -of csv=p=0 "$1" | awk '{ printf "%d", $1 * 1000 + 0.5 }'; }
# RMS level (0..1) of a frequency band of a WAV between two times in seconds.
band_rms() {  # file from to low high
    sox "$1" -n trim "$2" "=$3" sinc "$4-$5" stat 2>&1 | awk '/RMS +amplitude/ { print $3 }'
}
near() { awk -v a="$1" -v b="$2" -v t="$3" 'BEGIN { exit !((a - b) <= t && (b - a) <= t) }'; }

# A 6-second song (300 Hz, then 1200 Hz from 3 s) as MP3, and a 2-second 22050 Hz mono voice at 700 Hz.
ffmpeg -v error -f lavfi -i "sine=f=300:d=3:sample_rate=44100" -f lavfi -i "sine=f=1200:d=3:sample_rate=44100" \
    -filter_complex "[0][1]concat=n=2:v=0:a=1" -ac 2 -c:a libmp3lame -b:a 192k "$work/song.mp3" || exit 1
ffmpeg -v error -f lavfi -i "sine=f=700:d=2:sample_rate=22050" -ac 1 -c:a pcm_s16le "$work/voice.wav" || exit 1

# (Lossy encoders pad to whole frames: up to about 100 ms more.)
# The clip 2.5 s to 4.5 s and the voice from its start: WAV, then the three export formats.
run --voice "$work/voice.wav" --music "$work/song.mp3" --clip-start 2500 --clip-end 4500 "$work/mix.wav"
if [ "$status" = 0 ]; then
    near "$(duration_ms "$work/mix.wav")" 2000 5 || fail "mix.wav lasts $(duration_ms "$work/mix.wav") ms"
    v=$(band_rms "$work/mix.wav" 0.2 1.8 600 800)
    low=$(band_rms "$work/mix.wav" 0.1 0.4 200 400)
    high=$(band_rms "$work/mix.wav" 0.7 1.8 1100 1300)
    awk -v v="$v" -v l="$low" -v h="$high" 'BEGIN { exit !(v > 0.01 && l > 0.01 && h > 0.01) }' ||
        fail "voice $v, clip before the switch $low, after it $high"
    pre=$(band_rms "$work/mix.wav" 0.7 1.8 200 400)
    awk -v p="$pre" -v l="$low" 'BEGIN { exit !(p < l / 10) }' || fail "the song before the clip start leaks in: $pre"
else
    fail "mix to wav: status $status $err"
fi
for ext in mp3 wma vox; do
    run --voice "$work/voice.wav" --music "$work/song.mp3" --clip-start 2500 --clip-end 4500 "$work/mix.$ext"
    [ "$status" = 0 ] || { fail "mix to .$ext: status $status $err"; continue; }
    if [ $ext = vox ]; then
        got=$(sox -t vox -r 8000 -c 1 "$work/mix.vox" -n stat 2>&1 | awk '/Length/ { printf "%d", $3 * 1000 + 0.5 }')
        near "$got" 2000 5 || fail "mix.vox lasts $got ms"
    else
        near "$(duration_ms "$work/mix.$ext")" 2000 100 || fail "mix.$ext lasts $(duration_ms "$work/mix.$ext") ms"
    fi
done

# Levels: the voice alone at 50 % is half as loud as at 100 %; muted, only the clip is left,
# and the mix is as long as the clip.
run --voice "$work/voice.wav" "$work/full.wav"
run --voice "$work/voice.wav" --voice-level 50 "$work/half.wav"
ratio=$(awk -v a="$(band_rms "$work/half.wav" 0.2 1.8 600 800)" -v b="$(band_rms "$work/full.wav" 0.2 1.8 600 800)" \
    'BEGIN { printf "%.3f", a / b }')
near "$ratio" 0.5 0.01 || fail "voice at 50 % is $ratio of full"
run --voice "$work/voice.wav" --voice-level mute --music "$work/song.mp3" --clip-end 1000 "$work/muted.wav"
[ "$status" = 0 ] && near "$(duration_ms "$work/muted.wav")" 1000 5 || fail "muted voice: status $status $err"
m=$(band_rms "$work/muted.wav" 0.1 0.9 600 800)
awk -v m="$m" -v v="$(band_rms "$work/full.wav" 0.1 0.9 600 800)" 'BEGIN { exit !(m < v / 10) }' || fail "a muted voice is heard: $m"
run --voice "$work/voice.wav" --music "$work/song.mp3" --clip-end 1000 "$work/longer.wav"
near "$(duration_ms "$work/longer.wav")" 2000 5 || fail "a voice longer than the clip is cut"

# Bad input: one line on stderr, status 2 for wrong arguments and 1 for a file that fails, nothing written.
echo "keep me" >"$work/keep.mp3"
while IFS='|' read -r why want args; do
    # shellcheck disable=SC2086
    run $args
    lines=$(printf '%s\n' "$err" | wc -l)
    if [ "$status" != "$want" ] || [ "$lines" != 1 ] || [ -z "$err" ]; then
        fail "$why: status $status (not $want), stderr: $err"
    fi
done <<EOF_CASES
no output|2|--voice $work/voice.wav
no source|2|$work/keep.mp3
missing voice|1|--voice $work/nothing.wav $work/keep.mp3
level too high|2|--voice $work/voice.wav --voice-level 101 $work/keep.mp3
level not a number|2|--voice $work/voice.wav --music-level loud $work/keep.mp3
clip without music|2|--voice $work/voice.wav --clip-start 10 $work/keep.mp3
clip start after end|2|--music $work/song.mp3 --clip-start 3000 --clip-end 1000 $work/keep.mp3
clip start past the song|1|--music $work/song.mp3 --clip-start 60000 $work/keep.mp3
unknown option|2|--voice $work/voice.wav --loud $work/keep.mp3
unknown format|2|--voice $work/voice.wav $work/out.ogg
song is not audio|1|--music $work/stdout $work/keep.mp3
EOF_CASES
[ "$(cat "$work/keep.mp3")" = "keep me" ] || fail "a failed mix changed the existing file"
[ ! -e "$work/out.ogg" ] || fail "an unknown format was written"
[ -z "$(ls -A "$TMPDIR")" ] || fail "temporary files left behind: $(ls -A "$TMPDIR")"

if [ "$failures" -gt 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "sonavel-mix mix: all checks passed"
