#!/usr/bin/env bash
# sonavel-mix pitch from the outside: the trace of a generated take, its score against hand-written
# UltraStar notes (placed by --clip-start, moved by --key), the CSV form, the song it was sung over held
# apart from the voice, and one-line errors.
# Usage: pitch_check.sh PATH/TO/sonavel-mix
set -uo pipefail

mix=${1:?usage: pitch_check.sh PATH/TO/sonavel-mix}
source "$(dirname "$0")/check_support.sh"
scratch

# A take: A3 (220 Hz) for a second, half a second of silence, E4 (329.63 Hz) for a second; each a
# tone with a few partials, in stereo.
tone() { echo "($3)*(sin(2*PI*$1*t)+0.5*sin(4*PI*$1*t)+0.3*sin(6*PI*$1*t))*$2"; }
ffmpeg -v error -f lavfi \
    -i "aevalsrc='$(tone 220 'lt(t\,1)' 0.3)+$(tone 329.63 'gte(t\,1.5)' 0.3)':d=2.5:s=44100" \
    -ac 2 -c:a pcm_s16le "$work/take.wav" || exit 1

# Beats of 50 ms (BPM 300); the song's first note 1000 ms into the song, the clip starting there.
cat >"$work/song.txt" <<'SONG'
#TITLE:Check
#BPM:300
#GAP:1000
: 0 20 -3 la
- 22
: 30 20 4 li
E
SONG

# The trace alone: a line every 10 ms, A3 then silence then E4, and no score.
run pitch "$work/take.wav"
[ "$status" = 0 ] && [ -z "$err" ] || fail "pitch take.wav: status $status $err"
[ "$(grep -c ' ms' <<<"$out")" = 250 ] || fail "the trace of 2.5 s has $(grep -c ' ms' <<<"$out") lines, not 250"
grep -Eq '^ +500 ms +2(19|20|21)\.[0-9] Hz +A3 ' <<<"$out" || fail "500 ms is not A3: $(grep '^ *500 ms' <<<"$out")"
grep -Eq '^ +1250 ms +-$' <<<"$out" || fail "1250 ms is not unvoiced: $(grep '^ *1250 ms' <<<"$out")"
grep -Eq '^ +2000 ms +3(29|30)\.[0-9] Hz +E4 ' <<<"$out" || fail "2000 ms is not E4: $(grep '^ *2000 ms' <<<"$out")"
grep -q 'overall' <<<"$out" && fail "a take without notes got a score"

# score LINE: the number after "LINE: " in the last output.
score() { sed -n "s/^$1: \([0-9]*\)$/\1/p" <<<"$out"; }

# On the notes: both lines and the whole near 100.
run pitch "$work/take.wav" --notes "$work/song.txt" --clip-start 1000
[ "$status" = 0 ] || fail "pitch with notes: status $status $err"
for what in "line 1" "line 2" overall; do
    s=$(score "$what")
    [ -n "$s" ] && [ "$s" -ge 95 ] || fail "$what scores '$s' on the notes"
done
grep -Eq '^ +500 ms .* note A3 +green$' <<<"$out" || fail "500 ms is not rated green against A3"

# The clip a semitone up: every note a semitone away from the voice, about a third of the credit.
run pitch "$work/take.wav" --notes "$work/song.txt" --clip-start 1000 --key 1
s=$(score overall)
[ "$status" = 0 ] && [ -n "$s" ] && [ "$s" -ge 25 ] && [ "$s" -le 45 ] || fail "--key 1 scores '$s' $err"
grep -Eq '^ +500 ms .* note A#3 +amber$' <<<"$out" || fail "500 ms is not amber against A#3"
# An octave: on pitch again.
run pitch "$work/take.wav" --notes "$work/song.txt" --clip-start 1000 --key -12
s=$(score overall)
[ -n "$s" ] && [ "$s" -ge 95 ] || fail "--key -12 scores '$s'"

# A clip that starts elsewhere in the song: the notes fall outside the take, no score.
run pitch "$work/take.wav" --notes "$work/song.txt" --clip-start 60000
[ "$status" = 0 ] && grep -qx 'no score: no note to score lies inside the take' <<<"$out" \
    || fail "notes outside the take: status $status $(tail -1 <<<"$out") $err"

# CSV: a header, 250 rows of six fields, then the scores.
run pitch "$work/take.wav" --notes "$work/song.txt" --clip-start 1000 --csv
[ "$status" = 0 ] || fail "--csv: status $status $err"
[ "$(head -1 <<<"$out")" = "time_ms,hz,midi,voiced_probability,note_midi,rating" ] || fail "CSV header: $(head -1 <<<"$out")"
rows=$(awk -F, 'NR > 1 && NF == 6 && $1 ~ /^[0-9]+$/' <<<"$out" | wc -l)
[ "$rows" = 250 ] || fail "CSV has $rows trace rows, not 250"
grep -Eq '^500,2(19|20|21)\.[0-9]+,57\.[0-9]+,[01]\.[0-9]+,57,green$' <<<"$out" || fail "CSV 500 ms: $(grep '^500,' <<<"$out")"
grep -Eq '^1250,,,[01]\.[0-9]+,,$' <<<"$out" || fail "CSV 1250 ms: $(grep '^1250,' <<<"$out")"
grep -Eq '^overall,(9[5-9]|100)\.[0-9]$' <<<"$out" || fail "CSV overall: $(tail -1 <<<"$out")"

# The song leaking from speakers into the microphone, nobody singing: a melody of harmonic tones, the
# take its clip from 1 s on at half its level. Given the song it was sung over (as the studio gives it),
# the tracker holds the music apart; without it, the melody passes for a voice.
melody="220*pow(2\\,mod(floor(2*t)\\,5)*2/12)"
ffmpeg -v error -f lavfi -i "aevalsrc='$(tone "$melody" 1 0.3)':d=6:s=44100" -ac 2 -c:a pcm_s16le "$work/music.wav" &&
    ffmpeg -v error -ss 1 -t 3 -i "$work/music.wav" -af volume=0.5 -c:a pcm_s16le "$work/bleed.wav" || exit 1
voiced() { grep -c ' Hz ' <<<"$out"; }
run pitch "$work/bleed.wav"
[ "$status" = 0 ] && [ "$(voiced)" -ge 100 ] || fail "without the music, $(voiced) of 300 frames voiced: $err"
run pitch "$work/bleed.wav" --music "$work/music.wav" --clip-start 1000
[ "$status" = 0 ] && [ "$(voiced)" -le 6 ] || fail "with the music, $(voiced) of 300 frames voiced: $err"
# Speakers 15 ms away from the microphone: the music is found where the take heard it.
ffmpeg -v error -ss 1 -t 3 -i "$work/music.wav" -af "adelay=15|15,volume=0.5" -c:a pcm_s16le "$work/bleed-late.wav" || exit 1
run pitch "$work/bleed-late.wav"
[ "$status" = 0 ] && [ "$(voiced)" -ge 100 ] || fail "late music without the music: $(voiced) of 300 frames voiced: $err"
run pitch "$work/bleed-late.wav" --music "$work/music.wav" --clip-start 1000
[ "$status" = 0 ] && [ "$(voiced)" -le 6 ] || fail "late music with the music: $(voiced) of 300 frames voiced: $err"
# The clip a semitone up, as the studio renders it, leaking likewise.
ffmpeg -v error -ss 1 -i "$work/music.wav" -c:a pcm_s16le "$work/clip.wav" &&
    "$mix" convert "$work/clip.wav" "$work/clip-up.wav" --key 1 &&
    ffmpeg -v error -t 3 -i "$work/clip-up.wav" -af volume=0.5 -c:a pcm_s16le "$work/bleed-up.wav" || exit 1
run pitch "$work/bleed-up.wav" --music "$work/music.wav" --clip-start 1000 --key 1 --reduce-vocals
[ "$status" = 0 ] && [ "$(voiced)" -le 6 ] || fail "with the music a semitone up, $(voiced) frames voiced: $err"

# Bad input: one line on stderr naming the problem, nothing on stdout; status 1 for a file that fails, 2 for wrong
# arguments.
printf '#BPM:300\n: 0 twenty 0 la\n' >"$work/broken.txt"
mkdir "$work/folder.txt"
check_error() {  # WHAT STATUS EXPECTED-TEXT ARGS...
    local what=$1 want=$2 expected=$3
    shift 3
    run pitch "$@"
    [ "$status" = "$want" ] && [ -z "$out" ] && one_line && grep -qF -- "$expected" <<<"$err" \
        || fail "$what: status $status, stdout '$out', stderr: $err"
}
check_error "no take" 2 "no take given"
check_error "missing take" 1 "missing.wav" "$work/missing.wav"
check_error "missing notes" 1 "\"$work/none.txt\": no such file" "$work/take.wav" --notes "$work/none.txt"
check_error "notes folder" 1 "it is not a file" "$work/take.wav" --notes "$work/folder.txt"
check_error "broken notes" 1 "line 2: the length \"twenty\" is not a whole number" "$work/take.wav" --notes "$work/broken.txt"
check_error "bad clip start" 2 "--clip-start needs a whole number" "$work/take.wav" --notes "$work/song.txt" --clip-start x
check_error "bad key" 2 "--key needs a whole number from -12 to 12" "$work/take.wav" --notes "$work/song.txt" --key 13
check_error "key without notes" 2 "they need --notes or --music" "$work/take.wav" --key 2
check_error "vocals without music" 2 "it needs --music" "$work/take.wav" --reduce-vocals
check_error "music key out of range" 2 "--key with --music needs a whole number from -6 to 6, not 7" \
    "$work/take.wav" --music "$work/music.wav" --key 7
check_error "clip past the music" 1 "--clip-start 9000 lies past the end" "$work/take.wav" --music "$work/music.wav" \
    --clip-start 9000
check_error "missing music" 1 "none.wav" "$work/take.wav" --music "$work/none.wav"
check_error "unknown option" 2 "unknown option \"--loud\"" "$work/take.wav" --loud

finish "sonavel-mix pitch: all checks passed"
