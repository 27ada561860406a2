#!/usr/bin/env bash
# sonavel-mix and lyrics: `lyrics SONG` prints what it finds beside the song or in its tags as LRC, retimed to a
# clip; `mix --lyrics FILE` carries the clip's words into the MP3, read back by ffprobe.
# Usage: lyrics_check.sh PATH/TO/sonavel-mix
set -uo pipefail

mix=${1:?usage: lyrics_check.sh PATH/TO/sonavel-mix}
source "$(dirname "$0")/check_support.sh"
scratch

ffmpeg -v error -f lavfi -i "sine=frequency=440:duration=20:sample_rate=44100" -ac 2 -c:a libmp3lame "$work/歌.mp3" || exit 1
ffmpeg -v error -f lavfi -i "sine=frequency=660:duration=5:sample_rate=44100" -ac 2 -c:a pcm_s16le "$work/voice.wav" || exit 1

# No lyrics: one line, status 1.
run lyrics "$work/歌.mp3"
[ "$status" = 1 ] && one_line && [ -z "$out" ] || fail "lyrics without any: status $status, $out $err"

# A GBK LRC beside the song, read whole and retimed to a clip from 00:10.
printf '[ti:歌]\r\n[00:02.00]第一句\r\n[00:10.50]第二句\r\n[00:14.00]第三句\r\n[00:30.00]past the end\r\n' |
    iconv -f UTF-8 -t GBK >"$work/歌.lrc"
run lyrics "$work/歌.mp3"
[ "$status" = 0 ] && grep -qx '\[00:10.50\]第二句' <<<"$out" && grep -qx '\[ti:歌\]' <<<"$out" ||
    fail "lyrics of the song: status $status, $out $err"
run lyrics "$work/歌.mp3" --clip-start 10000 --clip-end 15000
[ "$status" = 0 ] && grep -qx '\[00:00.50\]第二句' <<<"$out" && grep -qx '\[00:04.00\]第三句' <<<"$out" &&
    ! grep -q '第一句' <<<"$out" || fail "lyrics of the clip: status $status, $out $err"
run lyrics "$work/歌.mp3" --clip-start 15000 --clip-end 10000
[ "$status" = 2 ] && one_line || fail "a clip running backwards: status $status, $err"

# The mix carries the clip's words as USLT and SYLT; ffprobe shows the unsynchronised text.
run mix --voice "$work/voice.wav" --music "$work/歌.mp3" --clip-start 10000 --clip-end 15000 \
    --lyrics "$work/歌.lrc" "$work/out.mp3"
[ "$status" = 0 ] || fail "mix --lyrics: status $status, $err"
lyrics=$(ffprobe -v error -show_entries format_tags -of default=noprint_wrappers=1 "$work/out.mp3")
grep -q '第二句' <<<"$lyrics" && grep -q '第三句' <<<"$lyrics" && ! grep -q '第一句' <<<"$lyrics" ||
    fail "the mix's tags: $lyrics"
# The tags are the clip's, read back as LRC from the mix itself.
run lyrics "$work/out.mp3"
[ "$status" = 0 ] && grep -qx '\[00:00.50\]第二句' <<<"$out" || fail "lyrics of the mix: status $status, $out $err"

# A damaged lyrics file stops the mix before any work, naming the file and the line; nothing is written.
printf '[00:01.00]a\n[00:99.00]b\n' >"$work/bad.lrc"
run mix --music "$work/歌.mp3" --lyrics "$work/bad.lrc" "$work/bad.mp3"
[ "$status" = 1 ] && one_line && grep -q 'bad.lrc' <<<"$err" && grep -q '第 2 行' <<<"$err" && [ ! -e "$work/bad.mp3" ] ||
    fail "mix with a damaged lyrics file: status $status, $err"
run mix --music "$work/歌.mp3" --lyrics "$work/歌.lrc" "$work/out.wma"
[ "$status" = 2 ] && one_line && [ ! -e "$work/out.wma" ] || fail "--lyrics into a WMA: status $status, $err"

# A damaged file beside the song is the reason, told once, in one language, naming it and its line.
mkdir "$work/damaged" && cp "$work/歌.mp3" "$work/damaged/坏.mp3"
printf '[00:01.00]a\n[00:99.00]b\n' >"$work/damaged/坏.lrc"
run lyrics "$work/damaged/坏.mp3"
[ "$status" = 1 ] && one_line && grep -q '坏.lrc' <<<"$err" && grep -q '第 2 行' <<<"$err" &&
    ! grep -q 'no lyrics found' <<<"$err" || fail "lyrics beside the song that cannot be read: status $status, $err"

# Syllables that carry their spaces, cut inside a line: the words stay apart in the LRC and in the mix's tags.
mkdir "$work/spaced" && cp "$work/歌.mp3" "$work/spaced/song.mp3"
printf '#TITLE:t\n#BPM:300\n#GAP:10000\n: 0 8 0 Hello \n: 8 8 0 world \n: 16 8 0 is \n: 24 8 0 fine \n' \
    >"$work/spaced/song.txt"
run lyrics "$work/spaced/song.mp3" --clip-start 10500 --clip-end 15000
[ "$status" = 0 ] && grep -q 'world <' <<<"$out" && ! grep -q 'world<' <<<"$out" && ! grep -q 'fine <' <<<"$out" ||
    fail "a clip inside a line of spaced syllables: status $status, $out $err"
run mix --music "$work/spaced/song.mp3" --clip-start 10500 --clip-end 15000 --lyrics "$work/spaced/song.txt" \
    "$work/spaced.mp3"
lyrics=$(ffprobe -v error -show_entries format_tags -of default=noprint_wrappers=1 "$work/spaced.mp3")
[ "$status" = 0 ] && grep -q 'world is fine' <<<"$lyrics" || fail "the spaced clip's tags: status $status, $lyrics $err"

# A folder or a device is named as what it is, not as missing.
for what in "$work" /dev/null; do
    run lyrics "$what"
    [ "$status" = 1 ] && one_line && grep -q 'not a song file' <<<"$err" || fail "lyrics $what: status $status, $err"
done
run lyrics "$work/none.mp3"
[ "$status" = 1 ] && one_line && grep -q 'there is no file' <<<"$err" || fail "lyrics of a missing song: $status, $err"

# --lyrics that is no plain file is refused at once: a device is never read to its end, a pipe never waited on.
mkfifo "$work/pipe.lrc"
for lyrics in /dev/zero "$work/pipe.lrc"; do
    timeout 30 "$mix" mix --music "$work/歌.mp3" --lyrics "$lyrics" "$work/device.mp3" >"$work/stdout" 2>"$work/stderr"
    status=$?
    err=$(cat "$work/stderr")
    [ "$status" = 1 ] && one_line && [ ! -e "$work/device.mp3" ] || fail "--lyrics $lyrics: status $status, $err"
done

finish "sonavel-mix lyrics: all checks passed"
