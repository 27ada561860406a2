#!/usr/bin/env bash
# sonavel-mix from the outside: info's output, convert by extension, one-line errors with status 1 (a file) or 2
# (the arguments), --help, --version and the reading of numbers.
# Usage: cli_check.sh PATH/TO/sonavel-mix
set -uo pipefail

mix=${1:?usage: cli_check.sh PATH/TO/sonavel-mix}
source "$(dirname "$0")/check_support.sh"
scratch

ffmpeg -v error -f lavfi -i "sine=frequency=440:duration=10:sample_rate=44100" -ac 2 -c:a pcm_s16le "$work/tone.wav" || exit 1

# info: four lines, exact for a WAV.
run info "$work/tone.wav"
expected=$'rate 44100\nchannels 2\nsamples 441000\nms 10000'
[ "$status" = 0 ] && [ "$out" = "$expected" ] || fail "info tone.wav: status $status, output: $out $err"

# convert picks the format by extension, whatever its case.
for ext in wav MP3 Wma vox; do
    run convert "$work/tone.wav" "$work/out.$ext"
    [ "$status" = 0 ] && [ -s "$work/out.$ext" ] && [ -z "$out$err" ] || fail "convert to .$ext: status $status $err"
done
run info "$work/out.MP3"
grep -qx 'rate 44100' <<<"$out" && grep -qx 'channels 2' <<<"$out" || fail "info out.MP3: $out $err"
samples=$(awk '$1 == "samples" { print $2 }' <<<"$out")
[ "${samples:-0}" -ge 441000 ] && [ "$samples" -le 442152 ] || fail "out.MP3 holds $samples samples, expected 441000"

# Bad input: exactly one line on stderr naming the file, nothing on stdout, status 1, and no target.
: >"$work/empty.mp3"
echo "not a song" >"$work/text.mp3"
head -c 100 "$work/out.MP3" >"$work/cut.mp3"
head -c 30 "$work/tone.wav" >"$work/cut.wav"
mkdir "$work/folder.wav"
echo "keep me" >"$work/target.mp3"
for bad in empty.mp3 text.mp3 cut.mp3 cut.wav folder.wav missing.wav; do
    for command in info convert; do
        if [ $command = info ]; then run info "$work/$bad"; else run convert "$work/$bad" "$work/target.mp3"; fi
        lines=$(printf '%s\n' "$err" | wc -l)
        if [ "$status" != 1 ] || [ "$lines" != 1 ] || [ -n "$out" ] || ! grep -qF "$bad" <<<"$err"; then
            fail "$command $bad: status $status, stderr: $err"
        fi
    done
done
[ "$(cat "$work/target.mp3")" = "keep me" ] || fail "a failed convert changed the existing target"

# A target the engine cannot write: one line, status 1.
run convert "$work/tone.wav" "$work/no/such/folder/out.wav"
[ "$status" = 1 ] && [ "$(printf '%s\n' "$err" | wc -l)" = 1 ] || fail "unwritable target: status $status $err"
run convert "$work/tone.wav" "$work/out.ogg"
[ "$status" = 2 ] && grep -q 'out.ogg' <<<"$err" && [ ! -e "$work/out.ogg" ] || fail "unknown extension: status $status $err"

# FFmpeg's format and codec libraries come from the module, loaded only when a file needs them:
# the program does not link them, WAV and VOX work without the module, and a missing module
# is one clear line naming the file.
if command -v readelf >/dev/null; then
    readelf -d "$mix" | grep -q 'NEEDED.*lib\(avformat\|avcodec\)' && fail "sonavel-mix links libavformat/libavcodec"
fi
SONAVEL_FFMPEG_MODULE=$work/no-module.so run convert "$work/tone.wav" "$work/nomodule.vox"
[ "$status" = 0 ] && [ -s "$work/nomodule.vox" ] || fail "WAV to VOX without the module: status $status $err"
for command in "info $work/out.MP3" "convert $work/tone.wav $work/nomodule.mp3"; do
    # shellcheck disable=SC2086
    SONAVEL_FFMPEG_MODULE=$work/no-module.so run $command
    if [ "$status" != 1 ] || [ "$(printf '%s\n' "$err" | wc -l)" != 1 ] || ! grep -q 'FFmpeg module.*missing' <<<"$err"; then
        fail "$command without the module: status $status, stderr: $err"
    fi
done
[ ! -e "$work/nomodule.mp3" ] || fail "a save without the module left a file"

# Wrong arguments: one usage line on stderr, status 2; --help on stdout, status 0.
for args in "" "info" "info a b" "convert a" "devices x" "frobnicate x"; do
    # shellcheck disable=SC2086
    run $args
    [ "$status" = 2 ] && one_line && grep -qi usage <<<"$err" || fail "arguments '$args': status $status, stderr: $err"
done
run --help
[ "$status" = 0 ] && grep -q 'convert IN OUT' <<<"$out" && [ -z "$err" ] || fail "--help: status $status"
# Each command's help lists its options, whatever else is on the line; --version names the version.
for command in info convert mix devices pitch lyrics; do
    for help in --help -h; do
        run $command "$work/tone.wav" $help --clip-start
        [ "$status" = 0 ] && grep -q "^usage: sonavel-mix $command" <<<"$out" && grep -q -- '--help' <<<"$out" &&
            [ -z "$err" ] || fail "$command $help: status $status, $out $err"
    done
done
run mix --help
grep -q -- '--lyrics FILE' <<<"$out" && grep -q -- '--clip-start MS' <<<"$out" || fail "mix --help: $out"
run lyrics --help
grep -q -- '--clip-end MS' <<<"$out" || fail "lyrics --help: $out"
run --version
[ "$status" = 0 ] && grep -Eqx 'sonavel-mix [0-9]+\.[0-9]+(\.[0-9]+)?' <<<"$out" || fail "--version: status $status, $out"
# One reading of numbers for every option: a sign is taken, a blank is not, by lyrics and mix alike.
for value in "+5000" " 5000" "5000 " "0x10"; do
    run lyrics "$work/tone.wav" --clip-start "$value"
    lyrics_status=$status
    run mix --music "$work/tone.wav" --clip-start "$value" --clip-end 6000 "$work/number.wav"
    mix_status=$status
    case $value in
    +5000) want=0 ;;
    *) want=2 ;;
    esac
    # lyrics finds none beside a tone (1) once the number is taken.
    [ "$mix_status" = "$want" ] && { [ "$want" = 2 ] && [ "$lyrics_status" = 2 ] || [ "$lyrics_status" = 1 ]; } ||
        fail "--clip-start '$value': lyrics status $lyrics_status, mix status $mix_status"
done

# devices: both lists under a heading naming where they come from, whatever this machine has
# (a sound server's sinks and sources, ALSA's devices, or none).
run devices
[ "$status" = 0 ] && grep -q '^sound path: \(PipeWire\|PortAudio\)$' <<<"$out" && grep -q '^output (.*):$' <<<"$out" &&
    grep -q '^input (.*):$' <<<"$out" ||
    fail "devices: status $status, output: $out"

finish "sonavel-mix behaves"
