#!/usr/bin/env bash
# sonavel-mix says exactly what happened: each row of the table below is one call, the exit
# status it must give, what its stdout and its one-line (or empty) stderr must and must not
# say, and whether the output file may exist afterwards.
# Usage: truth_check.sh PATH/TO/sonavel-mix
set -uo pipefail

mix=${1:?usage: truth_check.sh PATH/TO/sonavel-mix}
source "$(dirname "$0")/check_support.sh"
scratch

# run_limited KB ARGS...: run under a file size limit of KB kilobytes.
run_limited() {
    (ulimit -f "$1" && exec "$mix" "${@:2}") >"$work/stdout" 2>"$work/stderr"
    status=$?
    out=$(cat "$work/stdout")
    err=$(cat "$work/stderr")
}

gen() { ffmpeg -nostdin -v error -y -f lavfi -i "$1" "${@:3}" "$work/$2" || exit 1; }
gen "sine=d=0.002" blip.wav -ac 2 -c:a pcm_s16le                        # 88 frames: no sample at 8000 Hz
gen "sine=f=440:d=3" voice.wav -ac 2 -c:a pcm_s16le
gen "sine=f=330:d=4" song.wav -ac 2 -c:a pcm_s16le
gen "sine=f=440:d=0.2" short.wav -ac 2 -c:a pcm_s16le                   # under the 400 ms of a loudness
gen "anullsrc=r=44100:cl=stereo" silence.wav -t 2 -c:a pcm_s16le        # under the -70 LUFS gate
gen "sine=f=440:d=1:sample_rate=6000" low.wav -ac 2 -c:a pcm_s16le      # a rate Rubber Band was not tuned for
gen "sine=d=2" six.wav -af "pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0" -c:a pcm_s24le
gen "sine=d=2" six.m4a -af "pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0" -c:a aac
gen "sine=d=2" mono.wav -c:a pcm_f32le

# Columns (; between them):
#   file size limit in KB (- for none); arguments (@ for the scratch folder, the output last); exit status;
#   stdout pattern (- for any); stderr pattern (- for an empty stderr; *PATTERN on any number of lines;
#   else exactly one line); pattern stderr must not hold (- for none); output: written, none, or - (not checked)
while IFS=';' read -r limit args want_status want_out want_err not_err output; do
    [[ -z "$limit" || "$limit" == \#* ]] && continue
    read -r -a argv <<<"${args//@/$work/}"
    out_file="$work/${argv[-1]##*/}"
    [ "$output" = - ] || rm -f "$out_file"
    if [ "$limit" = - ]; then run "${argv[@]}"; else run_limited "$limit" "${argv[@]}"; fi
    what="[$args]"
    [ "$status" = "$want_status" ] || fail "$what: status $status, not $want_status: $err"
    [ "$want_out" = - ] || grep -qE -- "$want_out" <<<"$out" || fail "$what: stdout lacks /$want_out/: $out"
    if [ "$want_err" = - ]; then
        [ -z "$err" ] || fail "$what: stderr should be empty: $err"
    elif [[ "$want_err" == \** ]]; then
        grep -qE -- "${want_err#\*}" <<<"$err" || fail "$what: stderr lacks /${want_err#\*}/: $err"
    else
        one_line && grep -qE -- "$want_err" <<<"$err" || fail "$what: stderr is not one line with /$want_err/: $err"
    fi
    [ "$not_err" = - ] || ! grep -qE -- "$not_err" <<<"$err" || fail "$what: stderr holds /$not_err/: $err"
    case $output in
        written) [ -s "$out_file" ] || fail "$what: no output file" ;;
        none) [ ! -e "$out_file" ] || fail "$what: an output file was written" ;;
    esac
done <<'TABLE'
# 1. a clip too short for a VOX file is refused as an empty output, and nothing is written
-;convert @blip.wav @blip.vox;1;-;no audio to save.*VOX;-;none
-;convert @voice.wav @voice.vox;0;-;-;-;written
# 2. --loudness that cannot act says why, the file is written at its own level, status 3
-;mix --voice @short.wav --loudness -14 @short-out.wav;3;short-out.wav: 200 ms;--loudness could not act: .*shorter than.*400 ms;-;written
-;mix --voice @silence.wav --loudness -14 @quiet-out.wav;3;quiet-out.wav: 2000 ms;--loudness could not act: .*quieter than.*-70 LUFS;-;written
-;mix --voice @voice.wav --loudness -14.5 @loud-out.wav;0;loudness -14.[0-9] LUFS;-;-;written
# 3. the summary names what was mixed: an empty clip took no part
-;mix --voice @voice.wav --music @song.wav --clip-end 0 @voice-only.wav;0;3000 ms \(voice 100%, music left out \(the clip is empty\)\);-;-;written
-;mix --voice @voice.wav --music @song.wav --clip-start 4000 @voice-only2.wav;0;music left out \(the clip is empty\);-;-;written
-;mix --voice @voice.wav --music @song.wav --music-level 70 @both.wav;0;4000 ms \(voice 100%, music 70%\);-;-;written
# 4. nothing to process is no reason for a notice: only the true refusal, or nothing
-;mix --music @song.wav --clip-end 0 --reduce-vocals @empty.wav;1;-;no audio to save;centred;none
-;mix --voice @voice.wav --music @song.wav --clip-end 0 --reduce-vocals --key 2 @voice-rv.wav;0;music left out;-;-;written
# 5. a failing scratch file (the sources a loudness target stages in the mix's format) is told as the user's output
#    that could not be made
100;mix --voice @voice.wav --music @song.wav --loudness -14 @limited.mp3;1;-;Cannot mix into ".*limited.mp3": .*file size limit;(Temp[12]|part[12]|sonavel-mix-[0-9]);none
#    and so is the working copy the key shift and the vocal reduction render the clip from
100;convert @song.wav @limited-key.wav --key 2;1;-;Cannot save ".*limited-key.wav": the conversion's working files .*file size limit;(clip-|sonavel-mix-[0-9]|\.raw);none
100;convert @song.wav @limited-rv.mp3 --reduce-vocals;1;-;Cannot save ".*limited-rv.mp3": .*file size limit;(clip-|sonavel-mix-[0-9]|\.raw);none
100;mix --voice @voice.wav --music @song.wav --key 2 --reduce-vocals @limited-kr.wav;1;-;Cannot mix into ".*limited-kr.wav": the mix's working files .*file size limit;(clip-|sonavel-mix-[0-9]|\.raw);none
# 6. info: the file's own channel count, and what it is mixed to
-;info @six.wav;0;^channels 6 \(mixed to 2\)$;-;-;-
-;info @six.m4a;0;^channels 6 \(mixed to 2\)$;-;-;-
-;info @mono.wav;0;^channels 1$;-;-;-
-;info @six.wav;0;^samples 88200$;-;-;-
# 7. the libraries' remarks only with --verbose
-;convert --key 2 @low.wav @low-key.wav;0;-;-;-;written
-;convert --key 2 --verbose @low.wav @low-key2.wav;0;-;*Rubber Band;-;written
# 8. an option of another command says where it belongs (wrong arguments: status 2)
-;convert @song.wav @conv.wav --loudness -14;2;-;--loudness .*belongs to "sonavel-mix mix";usage;none
# 9. one reading of numbers: plain decimals, nothing hexadecimal anywhere
-;mix --voice @voice.wav --loudness -0x10 @hex1.wav;2;-;--loudness needs .*not "-0x10";-;none
-;mix --music @song.wav --clip-start 0x10 @hex2.wav;2;-;--clip-start needs a whole number .*not "0x10";-;none
-;mix --music @song.wav --clip-end 1e3 @hex3.wav;2;-;--clip-end needs a whole number .*not "1e3";-;none
-;mix --voice @voice.wav --voice-level 0x10 @hex4.wav;2;-;--voice-level needs a whole number from 0 to 100, not "0x10";-;none
-;convert @song.wav @hex5.wav --key 0x2;2;-;--key needs a whole number of semitones from -12 to 12, not "0x2";-;none
-;mix --voice @voice.wav --loudness inf @hex6.wav;2;-;--loudness needs .*not "inf";-;none
-;pitch @voice.wav --notes @none.txt --clip-start 0x10;2;-;*--clip-start needs a whole number .*not "0x10";-;-
TABLE

finish "sonavel-mix says what happened: empty VOX, loudness, summaries, scratch failures, channels, chatter, numbers"
