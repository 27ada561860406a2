#!/usr/bin/env bash
# sonavel-mix and the files around it: outputs that are inputs, protected, odd or unusual targets,
# size limits, kills in the middle of a save or a mix, two runs at once, damaged and empty inputs.
# Usage: files_check.sh PATH/TO/sonavel-mix
set -uo pipefail

mix=${1:?usage: files_check.sh PATH/TO/sonavel-mix}
work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done
    chmod -R u+w "$work" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
export TMPDIR=$work/tmp
mkdir -p "$TMPDIR" "$work/out"
source "$(dirname "$0")/check_support.sh"

samples_of() { "$mix" info "$1" 2>/dev/null | awk '$1 == "samples" { print $2 }'; }
leftovers() { find "$work" -name '.*.saving-*' | grep -q . && echo yes; }

ffmpeg -v error -f lavfi -i "sine=frequency=440:duration=1.5:sample_rate=44100" -ac 2 -c:a pcm_s16le \
    "$work/tone.wav" || exit 1
ffmpeg -v error -f lavfi -i "sine=frequency=330:duration=120:sample_rate=44100" -ac 2 -c:a pcm_s16le \
    "$work/long.wav" || exit 1
sox -r 8000 -c 1 -n -b 16 "$work/odd.wav" synth 1001s sine 440 || exit 1
ffmpeg -v error -i "$work/tone.wav" -metadata title="Blue Moon" -metadata artist="The Singer" -c:a libmp3lame \
    "$work/song.mp3" || exit 1

# ---- VOX of any length, read back as 8 kHz mono ------------------------------------------------
run convert "$work/odd.wav" "$work/odd.vox"
[ "$status" = 0 ] && [ -z "$err" ] || fail "odd.wav to VOX: status $status $err"
run info "$work/odd.vox"
[ "$status" = 0 ] && grep -qx 'rate 8000' <<<"$out" && grep -qx 'channels 1' <<<"$out" &&
    grep -qx 'samples 1002' <<<"$out" || fail "info odd.vox: status $status $out $err"
run convert "$work/odd.vox" "$work/odd-back.wav"
[ "$status" = 0 ] && [ "$(samples_of "$work/odd-back.wav")" = 1002 ] || fail "VOX to WAV: status $status $err"

# ---- an output that is an input is refused before any work --------------------------------------
cp "$work/tone.wav" "$work/in.wav"
sum=$(md5sum <"$work/in.wav")
ln -s in.wav "$work/in-link.wav"
ln "$work/in.wav" "$work/in-hard.wav"
mkdir -p "$work/sub"
while IFS='|' read -r why args; do
    # shellcheck disable=SC2086
    run $args
    { [ "$status" = 1 ] && one_line && grep -q 'input file' <<<"$err"; } || fail "$why: status $status, stderr: $err"
done <<EOF_CASES
convert onto itself|convert $work/in.wav $work/in.wav
convert onto itself by another path|convert $work/in.wav $work/sub/../in.wav
convert onto a link to itself|convert $work/in.wav $work/in-link.wav
convert onto a hard link of itself|convert $work/in.wav $work/in-hard.wav
mix onto the voice|mix --voice $work/in.wav --music $work/song.mp3 $work/in.wav
mix onto the music|mix --voice $work/tone.wav --music $work/in.wav $work/in-link.wav
EOF_CASES
[ "$(md5sum <"$work/in.wav")" = "$sum" ] || fail "a refused output changed its input"

# ---- what is at the target decides ---------------------------------------------------------------
echo "keep me" >"$work/out/protected.mp3"
chmod 444 "$work/out/protected.mp3"
mkfifo "$work/out/pipe.wav"
mkdir -p "$work/real"
echo "old" >"$work/real/target.mp3"
chmod 600 "$work/real/target.mp3"
ln -s ../real/target.mp3 "$work/out/link.mp3"
run convert "$work/tone.wav" "$work/out/protected.mp3"
[ "$status" = 1 ] && one_line && grep -q 'write-protected' <<<"$err" &&
    [ "$(cat "$work/out/protected.mp3")" = "keep me" ] || fail "write-protected target: status $status $err"
run convert "$work/tone.wav" "$work/out/pipe.wav"
[ "$status" = 1 ] && one_line && [ -p "$work/out/pipe.wav" ] || fail "pipe as target: status $status $err"
run convert "$work/tone.wav" "$work/out/link.mp3"
[ "$status" = 0 ] && [ -L "$work/out/link.mp3" ] && [ "$(stat -c %a "$work/real/target.mp3")" = 600 ] &&
    [ "$(samples_of "$work/real/target.mp3")" -ge 66150 ] || fail "link as target: status $status $err"
long=$(printf '%0251d' 0).wav
run convert "$work/tone.wav" "$work/out/$long"
[ "$status" = 0 ] || fail "a name of 255 bytes: status $status $err"
run convert "$work/tone.wav" "$work/out/$long"
[ "$status" = 0 ] || fail "a name of 255 bytes over an old file: status $status $err"
[ -z "$(leftovers)" ] || fail "save temporaries left: $(find "$work" -name '.*.saving-*')"

# ---- past the session's file size limit: a message, status 1, the old file kept ----------------
echo "keep me" >"$work/out/limited.mp3"
(ulimit -f 64; "$mix" convert "$work/long.wav" "$work/out/limited.mp3" >"$work/stdout" 2>"$work/stderr")
status=$?
err=$(cat "$work/stderr")
[ "$status" = 1 ] && one_line && grep -q 'file too large' <<<"$err" &&
    [ "$(cat "$work/out/limited.mp3")" = "keep me" ] || fail "ulimit -f: status $status, stderr: $err"
[ -z "$(leftovers)" ] || fail "a save over the size limit left its temporary file"

# ---- killed in the middle of a save: nothing but the old target ----------------------------------
# Waits (up to 20 s) until process $1 has a file of folder $2 open for writing.
writing_into() {
    for _ in $(seq 400); do
        for fd in /proc/"$1"/fd/*; do
            case $(readlink "$fd" 2>/dev/null) in "$2"/*) return 0 ;; esac
        done
        kill -0 "$1" 2>/dev/null || return 1
        sleep 0.05
    done
    return 1
}
echo "keep me" >"$work/out/killed.mp3"
"$mix" convert "$work/long.wav" "$work/out/killed.mp3" 2>/dev/null &
pid=$!
pids+=("$pid")
if writing_into "$pid" "$work/out"; then
    kill -9 "$pid"
    wait "$pid" 2>/dev/null
    [ "$(cat "$work/out/killed.mp3")" = "keep me" ] || fail "a killed save changed the target"
    [ -z "$(ls -A "$work/out" | grep -v -e '^protected.mp3$' -e '^pipe.wav$' -e '^link.mp3$' -e "^$long$" \
        -e '^limited.mp3$' -e '^killed.mp3$')" ] || fail "a killed save left: $(ls -A "$work/out")"
else
    fail "the save never started writing"
fi

# ---- a killed mix leaves its scratch folder; the next run removes it ----------------------------
"$mix" mix --voice "$work/long.wav" --music "$work/long.wav" "$work/out/killed-mix.wav" 2>/dev/null &
pid=$!
pids+=("$pid")
scratch=""
for _ in $(seq 400); do
    scratch=$(find "$TMPDIR" -maxdepth 1 -name "sonavel-mix-$pid-*" | head -1)
    [ -n "$scratch" ] && break
    sleep 0.05
done
kill -9 "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
[ -n "$scratch" ] && [ -d "$scratch" ] || fail "the killed mix had no scratch folder named after it"
mkdir "$TMPDIR/sonavel-mix-keep-me"
run mix --voice "$work/tone.wav" "$work/out/after.wav"
[ "$status" = 0 ] || fail "mix after a killed one: status $status $err"
[ ! -e "$scratch" ] || fail "the killed mix's scratch folder is still there"
[ -d "$TMPDIR/sonavel-mix-keep-me" ] || fail "a folder that is no run's was removed"
rmdir "$TMPDIR/sonavel-mix-keep-me"
[ -z "$(ls -A "$TMPDIR")" ] || fail "scratch folders left: $(ls -A "$TMPDIR")"

# ---- two runs saving at once: both results whole -------------------------------------------------
"$mix" mix --voice "$work/tone.wav" --music "$work/song.mp3" "$work/out/one.wav" >/dev/null 2>&1 &
a=$!
"$mix" mix --voice "$work/odd.wav" "$work/out/two.wav" >/dev/null 2>&1 &
b=$!
"$mix" convert "$work/tone.wav" "$work/out/same.wav" >/dev/null 2>&1 &
c=$!
"$mix" convert "$work/odd.wav" "$work/out/same.wav" >/dev/null 2>&1 &
d=$!
wait "$a" && wait "$b" && wait "$c" && wait "$d" || fail "runs at the same time failed"
[ "$(samples_of "$work/out/one.wav")" = 66150 ] || fail "one.wav holds $(samples_of "$work/out/one.wav") samples"
[ "$(samples_of "$work/out/two.wav")" = 5512 ] || fail "two.wav holds $(samples_of "$work/out/two.wav") samples"
same=$(samples_of "$work/out/same.wav")
[ "$same" = 66150 ] || [ "$same" = 1001 ] || fail "two saves to one name made a file of $same samples"
[ -z "$(leftovers)" ] || fail "runs at the same time left temporaries"

# ---- damaged, absurd and empty inputs --------------------------------------------------------------
head -c $((44 + 132300)) "$work/tone.wav" >"$work/half.wav"
head -c 100 "$work/tone.wav" >"$work/cut.wav"
for f in half cut; do
    run info "$work/$f.wav"
    [ "$status" = 0 ] && one_line && grep -q "$f.wav\" is damaged: decoded [0-9]* of 1500 ms" <<<"$err" &&
        [ "$(wc -l <<<"$out")" = 4 ] || fail "info $f.wav: status $status, stderr: $err"
done
run convert "$work/half.wav" "$work/out/half.mp3"
[ "$status" = 0 ] && grep -q 'damaged' <<<"$err" || fail "convert half.wav: status $status $err"
python3 - "$work" <<'PY'
import struct, sys
work = sys.argv[1]
def wav(name, rate, channels, frames=500):
    block = channels * 2
    data = b'\0' * (frames * block)
    fmt = struct.pack('<HHIIHH', 1, channels, rate, (rate * block) & 0xffffffff, block & 0xffff, 16)
    body = b'WAVEfmt ' + struct.pack('<I', 16) + fmt + b'data' + struct.pack('<I', len(data)) + data
    open(f'{work}/{name}', 'wb').write(b'RIFF' + struct.pack('<I', len(body)) + body)
wav('rate1.wav', 1, 2)
wav('rate1g.wav', 1000000000, 2)
wav('ch65535.wav', 44100, 65535, 1)
wav('nothing.wav', 44100, 2, 0)
PY
for f in rate1 rate1g ch65535; do
    run convert "$work/$f.wav" "$work/out/$f.mp3"
    [ "$status" = 1 ] && one_line && grep -q "$f.wav.*not supported" <<<"$err" && [ ! -e "$work/out/$f.mp3" ] ||
        fail "absurd $f.wav: status $status, stderr: $err"
done
run convert "$work/nothing.wav" "$work/out/nothing.vox"
[ "$status" = 1 ] && one_line && grep -q 'no audio' <<<"$err" && [ ! -e "$work/out/nothing.vox" ] ||
    fail "an empty WAV converted: status $status $err"
for args in "--voice $work/tone.wav --voice-level mute --music $work/song.mp3 --music-level mute" \
    "--music $work/song.mp3 --clip-start 500 --clip-end 500"; do
    # shellcheck disable=SC2086
    run mix $args "$work/out/empty.mp3"
    [ "$status" = 1 ] && one_line && grep -q 'no audio to save' <<<"$err" && [ ! -e "$work/out/empty.mp3" ] ||
        fail "an empty mix ($args): status $status $err"
done

# ---- tags: a song's own travel into a conversion; a mix names itself after the song as the studio's
# save does: the singer (--artist, none unless given) is its artist and the song's artist goes into the
# comment as 原唱：...; the command line's --title wins ------------------------------------------------
run convert "$work/song.mp3" "$work/out/song.wma"
"$mix" info "$work/out/song.wma" >"$work/stdout" 2>/dev/null
grep -qx 'title Blue Moon' "$work/stdout" && grep -qx 'artist The Singer' "$work/stdout" ||
    fail "convert lost the tags: $(cat "$work/stdout")"
for mixed in mixed.mp3 mixed.wma; do
    run mix --voice "$work/tone.wav" --music "$work/song.mp3" "$work/out/$mixed"
    "$mix" info "$work/out/$mixed" >"$work/stdout" 2>/dev/null
    grep -qx 'title Blue Moon（我的演唱）' "$work/stdout" && grep -qx 'comment 原唱：The Singer' "$work/stdout" &&
        ! grep -q '^artist' "$work/stdout" || fail "mix $mixed without --title: $(cat "$work/stdout")"
    run mix --voice "$work/tone.wav" --music "$work/song.mp3" --artist " 小明 " "$work/out/sung-$mixed"
    "$mix" info "$work/out/sung-$mixed" >"$work/stdout" 2>/dev/null
    grep -qx 'artist 小明' "$work/stdout" && grep -qx 'comment 原唱：The Singer' "$work/stdout" ||
        fail "mix $mixed --artist: $(cat "$work/stdout")"
done
# A song without a title tag goes by its file's name; a voice alone is "我的演唱".
run convert "$work/tone.wav" "$work/out/无题.mp3"
run mix --voice "$work/tone.wav" --music "$work/out/无题.mp3" "$work/out/untitled.mp3"
"$mix" info "$work/out/untitled.mp3" >"$work/stdout" 2>/dev/null
grep -qx 'title 无题（我的演唱）' "$work/stdout" && ! grep -q '^artist' "$work/stdout" && ! grep -q '^comment' "$work/stdout" ||
    fail "mix of an untitled song: $(cat "$work/stdout")"
run mix --voice "$work/tone.wav" "$work/out/voice.mp3"
"$mix" info "$work/out/voice.mp3" >"$work/stdout" 2>/dev/null
grep -qx 'title 我的演唱' "$work/stdout" || fail "mix of a voice alone: $(cat "$work/stdout")"
run mix --voice "$work/tone.wav" --music "$work/song.mp3" --title "月亮 (我的演唱)" --artist "歌手" "$work/out/tagged.mp3"
"$mix" info "$work/out/tagged.mp3" >"$work/stdout" 2>/dev/null
grep -qx 'title 月亮 (我的演唱)' "$work/stdout" && grep -qx 'artist 歌手' "$work/stdout" &&
    grep -qx 'comment 原唱：The Singer' "$work/stdout" ||
    fail "mix --title/--artist: $(cat "$work/stdout")"

finish "sonavel-mix keeps files safe"
