#!/usr/bin/env bash
# Files written by the engine (through sonavel-mix convert) checked by independent readers: ffprobe and sox.
# Usage: codec_readers_check.sh PATH/TO/sonavel-mix
set -uo pipefail

mix=${1:?usage: codec_readers_check.sh PATH/TO/sonavel-mix}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Sources made by FFmpeg itself: a 3-second 440 Hz tone in several shapes, one MP3 with cover art.
ffmpeg -v error -f lavfi -i "sine=frequency=440:duration=3:sample_rate=48000" -c:a pcm_s16le "$work/mono48k.wav" || exit 1
ffmpeg -v error -f lavfi -i "sine=frequency=440:duration=3:sample_rate=22050" -ac 2 -c:a pcm_s24le "$work/stereo22k.wav" || exit 1
ffmpeg -v error -f lavfi -i "sine=frequency=440:duration=3:sample_rate=96000" -af "pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0" \
    -c:a pcm_f32le "$work/surround96k.wav" || exit 1
ffmpeg -v error -f lavfi -i "sine=frequency=440:duration=3:sample_rate=44100" -f lavfi -i "color=red:s=32x32:d=1" \
    -map 0 -map 1 -frames:v 1 -c:v mjpeg -disposition:v attached_pic -c:a libmp3lame -b:a 128k "$work/cover.mp3" || exit 1

# probe FILE: "codec rate channels duration" of the first audio stream
probe() {
    ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,sample_rate,channels:format=duration \
        -of default=noprint_wrappers=1:nokey=1 "$1" | paste -sd ' '
}

# near ACTUAL EXPECTED TOLERANCE
near() { awk -v a="$1" -v e="$2" -v t="$3" 'BEGIN { d = a - e; if (d < 0) d = -d; exit !(d <= t) }'; }

# source  output-extension  codec  rate  channels  (the content's rate/channels for WAV)
while read -r source ext codec rate channels; do
    # Never the source itself: a conversion onto its own input is refused.
    out="$work/${source%.*}-out.$ext"
    if ! "$mix" convert "$work/$source" "$out"; then
        fail "convert $source -> .$ext"
        continue
    fi
    if [ "$ext" = vox ]; then
        # A VOX file has no header: the reader is told its format.
        stats=$(sox -t vox -r 8000 -c 1 "$out" -n stat 2>&1) || { fail "sox cannot read $out"; continue; }
        length=$(awk '/^Length \(seconds\)/ { print $3 }' <<<"$stats")
        rms=$(awk '/^RMS +amplitude/ { print $3 }' <<<"$stats")
        near "$length" 3 0.01 || fail "$out: sox length $length, expected 3 s"
        awk -v r="$rms" 'BEGIN { exit !(r > 0.05) }' || fail "$out: sox RMS $rms, expected a tone"
        echo "ok   $source -> .$ext (sox: ${length}s, RMS $rms)"
        continue
    fi
    read -r gotCodec gotRate gotChannels gotDuration <<<"$(probe "$out")"
    [ "$gotCodec" = "$codec" ] || fail "$out: codec $gotCodec, expected $codec"
    [ "$gotRate" = "$rate" ] || fail "$out: rate $gotRate, expected $rate"
    [ "$gotChannels" = "$channels" ] || fail "$out: $gotChannels channels, expected $channels"
    near "$gotDuration" 3 0.1 || fail "$out: duration $gotDuration, expected 3 s"
    echo "ok   $source -> .$ext ($gotCodec $gotRate Hz ${gotChannels}ch ${gotDuration}s)"
done <<'TABLE'
mono48k.wav       wav pcm_s16le 48000 1
mono48k.wav       mp3 mp3       44100 2
mono48k.wav       wma wmav2     44100 2
mono48k.wav       vox - - -
stereo22k.wav     wav pcm_s16le 22050 2
stereo22k.wav     mp3 mp3       44100 2
stereo22k.wav     wma wmav2     44100 2
stereo22k.wav     vox - - -
surround96k.wav   wav pcm_s16le 96000 2
surround96k.wav   mp3 mp3       44100 2
surround96k.wav   wma wmav2     44100 2
surround96k.wav   vox - - -
cover.mp3         wav pcm_s16le 44100 1
cover.mp3         wma wmav2     44100 2
TABLE

if ((failures > 0)); then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all files read back correctly"
