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
[ "$status" = 1 ] && one_line || fail "a clip running backwards: status $status, $err"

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
[ "$status" = 1 ] && one_line && [ ! -e "$work/out.wma" ] || fail "--lyrics into a WMA: status $status, $err"

finish "sonavel-mix lyrics: all checks passed"
