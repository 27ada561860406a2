#!/usr/bin/env bash
# sonavel-mix tune: a take sung 40 cents sharp of its note is pulled onto it (the pitch read back by `pitch`), its
# length kept to the frame; toward the notes of a file, the notes beside the song, or the song's scale; what it
# cannot do is refused.
# Usage: tune_check.sh PATH/TO/sonavel-mix
set -uo pipefail

mix=${1:?usage: tune_check.sh PATH/TO/sonavel-mix}
source "$(dirname "$0")/check_support.sh"
scratch

# A4 and 40 cents: 450.3 Hz, with two overtones, for three seconds and a half.
ffmpeg -v error -f lavfi -i "aevalsrc=0.3*sin(2*PI*450.3*t)+0.1*sin(4*PI*450.3*t)+0.05*sin(6*PI*450.3*t):s=44100:d=3.5" \
    -ac 2 -c:a pcm_s16le "$work/take.wav" || exit 1
# The song's note: A4 (UltraStar's 9) from 0 to 3.5 s (70 beats of 50 ms).
printf '#TITLE:歌\n#ARTIST:A\n#BPM:300\n#GAP:0\n: 0 70 9 啦\nE\n' >"$work/notes.txt"
frames() { soxi -s "$1"; }
# The median pitch `pitch` hears in a file, in Hz.
median_hz() {
    "$mix" pitch "$1" --csv | awk -F, 'NR > 1 && $2 != "" { print $2 }' | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
near() { awk -v a="$1" -v b="$2" -v tol="$3" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d <= tol) }'; }

near "$(median_hz "$work/take.wav")" 450.3 1.5 || fail "the take is not sung where it should be: $(median_hz "$work/take.wav")"

run tune "$work/take.wav" "$work/tuned.wav" --notes "$work/notes.txt"
[ "$status" = 0 ] && grep -q 'tuned toward the notes of' <<<"$out" || fail "tune --notes: status $status, $out $err"
[ "$(frames "$work/tuned.wav")" = "$(frames "$work/take.wav")" ] || fail "the length: $(frames "$work/tuned.wav")"
near "$(median_hz "$work/tuned.wav")" 440 1.5 || fail "not pulled onto A4: $(median_hz "$work/tuned.wav") Hz"

# Half strength: half way, 20 cents sharp (445.1 Hz).
run tune "$work/take.wav" "$work/half.wav" --notes "$work/notes.txt" --strength 50
near "$(median_hz "$work/half.wav")" 445.1 1.5 || fail "half strength: $(median_hz "$work/half.wav") Hz"

# The clip's key moves the notes: a take a tone higher than the song, A4 + 2 = B4 (493.9 Hz).
run tune "$work/take.wav" "$work/key.wav" --notes "$work/notes.txt" --key 2
near "$(median_hz "$work/key.wav")" 493.9 2 || fail "--key 2: $(median_hz "$work/key.wav") Hz"

# The notes beside the song are found by its name; without them, the song's scale (A major chords) serves.
ffmpeg -v error -f lavfi -i "aevalsrc=0.2*sin(2*PI*220*t)+0.2*sin(2*PI*277.2*t)+0.2*sin(2*PI*329.6*t)+0.1*sin(2*PI*293.7*t)+0.1*sin(2*PI*246.9*t)+0.1*sin(2*PI*415.3*t)+0.1*sin(2*PI*370*t):s=44100:d=6" \
    -ac 2 -c:a pcm_s16le "$work/歌.wav" || exit 1
run tune "$work/take.wav" "$work/scale.wav" --music "$work/歌.wav"
[ "$status" = 0 ] && grep -q 'the scale of .*(A major' <<<"$out" || fail "tune --music without notes: status $status, $out $err"
near "$(median_hz "$work/scale.wav")" 440 1.5 || fail "toward the scale: $(median_hz "$work/scale.wav") Hz"
cp "$work/notes.txt" "$work/歌.txt"
run tune "$work/take.wav" "$work/beside.wav" --music "$work/歌.wav" --key 2
[ "$status" = 0 ] && grep -q 'the notes beside' <<<"$out" || fail "the notes beside the song: $out $err"
near "$(median_hz "$work/beside.wav")" 493.9 2 || fail "the notes beside, a tone up: $(median_hz "$work/beside.wav") Hz"

# Wrong arguments exit with 2, a file that cannot be written with 1; either way one line says why.
for case in "2:" "2:--notes $work/notes.txt" "2:$work/take.wav $work/x.wav" \
    "2:$work/take.wav $work/x.wav --notes $work/notes.txt --music $work/歌.wav" \
    "2:$work/take.wav $work/x.wav --notes $work/notes.txt --strength 101" \
    "1:$work/take.wav $work/take.wav --notes $work/notes.txt" "1:$work/take.wav $work/x.ogg --notes $work/notes.txt"; do
    want=${case%%:*}
    args=${case#*:}
    # shellcheck disable=SC2086
    run tune $args
    [ "$status" = "$want" ] && [ "$(wc -l <<<"$err")" = 1 ] || fail "tune $args: status $status (not $want), $err"
done

finish "sonavel-mix tune: all checks passed"
