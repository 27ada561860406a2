#!/usr/bin/env bash
# sonavel-mix's processing options from the outside, measured by independent tools (ffmpeg's
# ebur128 meter, sox): the limiter, the loudness target, the key shift, the vocal notice, and
# out-of-range values refused with one line and status 1.
# Usage: processing_check.sh PATH/TO/sonavel-mix
set -uo pipefail

mix=${1:?usage: processing_check.sh PATH/TO/sonavel-mix}
source "$(dirname "$0")/check_support.sh"
scratch

# Integrated loudness (LUFS) and true peak (dBFS, 4x oversampled) by ffmpeg's ebur128 filter.
loudness() { ffmpeg -nostats -i "$1" -af ebur128=peak=true -f null - 2>&1 | awk '/Summary/ { s = 1 } s && /I:/ { print $2 }'; }
true_peak() { ffmpeg -nostats -i "$1" -af ebur128=peak=true -f null - 2>&1 | awk '/Summary/ { s = 1 } s && /Peak:/ { print $2 }'; }
max_amplitude() { sox "$1" -n stat 2>&1 | awk '/Maximum amplitude/ { print $3 }'; }
# Frequency of the left channel between two times in seconds, from its rising zero crossings.
frequency() {
    sox "$1" -t dat - trim "$2" "=$3" remix 1 | awk '!/^;/ {
        t = $1; v = $2
        if (have && prev < 0 && v >= 0) { x = pt + (t - pt) * (-prev) / (v - prev); if (n == 0) first = x; last = x; n++ }
        prev = v; pt = t; have = 1
    } END { if (n > 1) printf "%.3f", (n - 1) / (last - first) }'
}
le() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a <= b) }'; }
near() { awk -v a="$1" -v b="$2" -v t="$3" 'BEGIN { exit !((a - b) <= t && (b - a) <= t) }'; }

# Full-scale material: a voice and a song whose sum passes full scale by far.
ffmpeg -v error -f lavfi -i "sine=f=440:d=4:sample_rate=44100" -af volume=7.9 -ac 2 -c:a pcm_s16le "$work/voice.wav" || exit 1
ffmpeg -v error -f lavfi -i "sine=f=330:d=4:sample_rate=44100" -af volume=7.9 -ac 2 -c:a pcm_s16le "$work/song.wav" || exit 1
# A quiet song for the loudness target, and a 220 Hz tone for the key.
ffmpeg -v error -f lavfi -i "sine=f=330:d=6:sample_rate=44100" -af volume=0.1 -ac 2 -c:a pcm_s16le "$work/quiet.wav" || exit 1
ffmpeg -v error -f lavfi -i "sine=f=220:d=3:sample_rate=44100" -ac 2 -c:a pcm_s16le "$work/a3.wav" || exit 1

# Full-scale voice over full-scale clip at 100 % each: under -1 dBTP, no sample at full scale.
run mix --voice "$work/voice.wav" --music "$work/song.wav" "$work/loud.wav"
if [ "$status" = 0 ]; then
    tp=$(true_peak "$work/loud.wav")
    le "$tp" -1.0 || fail "full-scale mix: true peak $tp dBFS"
    amp=$(max_amplitude "$work/loud.wav")
    le "$amp" 0.95 || fail "full-scale mix: a sample reaches $amp of full scale"
    grep -q '^limited ' <<<"$out" || fail "the tool does not say that it limited: $out"
else
    fail "full-scale mix: status $status $err"
fi

# --loudness -14 measures -14 +- 0.5 LUFS, and stays under -1 dBTP.
run mix --music "$work/quiet.wav" --loudness -14 "$work/norm.wav"
if [ "$status" = 0 ]; then
    i=$(loudness "$work/norm.wav")
    near "$i" -14 0.5 || fail "--loudness -14 measures $i LUFS"
    tp=$(true_peak "$work/norm.wav")
    le "$tp" -1.0 || fail "--loudness -14: true peak $tp dBFS"
else
    fail "mix --loudness -14: status $status $err"
fi

# convert --key 2: 220 Hz becomes 246.9 Hz (+- 0.5 %), the length stays.
run convert "$work/a3.wav" "$work/up2.wav" --key 2
if [ "$status" = 0 ]; then
    f=$(frequency "$work/up2.wav" 0.5 2.5)
    near "$f" 246.94 1.23 || fail "--key 2 of 220 Hz gives $f Hz"
    [ "$(soxi -s "$work/up2.wav")" = "$(soxi -s "$work/a3.wav")" ] || fail "--key 2 changed the length"
else
    fail "convert --key 2: status $status $err"
fi

# The key shift and the vocal reduction render the clip from a working copy in blocks: convert and a mix of
# the song alone (at the mix's rate, under the limiter's ceiling: the plain sum) give the same samples,
# each option alone and together, and the working copies are gone afterwards.
ffmpeg -v error -f lavfi -i "sine=f=220:d=5:sample_rate=44100" -f lavfi -i "sine=f=330:d=5:sample_rate=44100" \
    -filter_complex "[0][1]amerge,pan=stereo|c0=0.3*c0+0.25*c1|c1=0.3*c0+0.1*c1" -c:a pcm_s16le "$work/duet.wav" || exit 1
mkdir -p "$work/tmp"
for opts in "--key 2" "--reduce-vocals" "--key -3 --reduce-vocals"; do
    # shellcheck disable=SC2086
    TMPDIR=$work/tmp run convert "$work/duet.wav" "$work/duet-c.wav" $opts
    [ "$status" = 0 ] && [ -z "$err" ] || fail "convert $opts: status $status $err"
    # shellcheck disable=SC2086
    TMPDIR=$work/tmp run mix --music "$work/duet.wav" $opts "$work/duet-m.wav"
    [ "$status" = 0 ] && ! grep -q '^limited' <<<"$out" || fail "mix $opts: status $status $out $err"
    cmp -s <(sox "$work/duet-c.wav" -t s16 -) <(sox "$work/duet-m.wav" -t s16 -) ||
        fail "convert $opts and mix $opts give different samples"
    [ "$(soxi -s "$work/duet-c.wav")" = "$(soxi -s "$work/duet.wav")" ] || fail "convert $opts changed the length"
    cmp -s <(sox "$work/duet-c.wav" -t s16 -) <(sox "$work/duet.wav" -t s16 -) && fail "convert $opts left the song as it was"
    [ -z "$(ls -A "$work/tmp")" ] || fail "$opts left working files: $(ls -A "$work/tmp")"
done

# A mono song cannot lose its voice: one notice line, and the song is saved as it was.
ffmpeg -v error -f lavfi -i "sine=f=220:d=1:sample_rate=44100" -c:a pcm_s16le "$work/mono.wav" || exit 1
run convert "$work/mono.wav" "$work/mono-out.wav" --reduce-vocals
[ "$status" = 0 ] && [ "$(wc -l <<<"$err")" = 1 ] && grep -q "单声道" <<<"$err" || fail "mono --reduce-vocals: status $status: $err"
cmp -s <(sox "$work/mono.wav" -t s16 -) <(sox "$work/mono-out.wav" -t s16 -) || fail "mono --reduce-vocals changed the song"

# Out of range or malformed: one line naming the range, status 2 (wrong arguments), no file.
for args in "mix --music $work/song.wav --key 13" "mix --music $work/song.wav --key -13" "mix --music $work/song.wav --key 1.5" \
    "mix --music $work/song.wav --loudness -60" "mix --music $work/song.wav --loudness loud" "convert $work/song.wav --key 20"; do
    rm -f "$work/bad.wav"
    # shellcheck disable=SC2086
    run $args "$work/bad.wav"
    [ "$status" = 2 ] && [ "$(wc -l <<<"$err")" = 1 ] && grep -Eq -- '-12 to 12|-40 to -5' <<<"$err" && [ ! -e "$work/bad.wav" ] ||
        fail "$args: status $status, stderr: $err"
done
run mix --voice "$work/voice.wav" --key 2 "$work/bad.wav"
[ "$status" = 2 ] && grep -q -- "--music" <<<"$err" || fail "--key without --music: status $status $err"

finish "processing_check: all checks passed"
