#!/usr/bin/env bash
# sonavel-mix and voice effects: `effects` lists the named effects and the installed LV2 effects; `mix
# --voice-effect` puts one on the voice, keeping its length; a name it does not know is refused, and without the
# plugins (an empty LV2_PATH) the built-in reverb stands in, said with the package to install.
# Usage: effects_check.sh PATH/TO/sonavel-mix
set -uo pipefail

mix=${1:?usage: effects_check.sh PATH/TO/sonavel-mix}
source "$(dirname "$0")/check_support.sh"
scratch

ffmpeg -v error -f lavfi -i "sine=frequency=220:duration=3:sample_rate=44100" -af "volume=0.5" -ac 1 \
    -c:a pcm_s16le "$work/voice.wav" || exit 1
frames() { soxi -s "$1"; }

run effects
[ "$status" = 0 ] || fail "effects: status $status, $err"
for name in 原声 KTV 录音棚 演唱会 温暖 明亮; do
    grep -q "^  $name	.*	ready$" <<<"$out" || fail "effects: $name is not listed as ready:
$out"
done
grep -q '^  http://lv2plug.in/plugins/eg-amp	Simple Amplifier	.*	mono in, mono out	1 controls$' <<<"$out" ||
    fail "effects: the amplifier of lv2-examples is not listed"
grep -q 'eg-sampler' <<<"$out" && fail "effects: the sampler takes no audio in, yet it is listed"
run effects --controls
grep -q '^      gain	Gain	-90..24	default 0$' <<<"$out" || fail "effects --controls: the amplifier's gain"

# Every preset keeps the voice's length to the frame and says it acted; 原声 leaves the voice as it was.
for name in 原声 KTV 录音棚 演唱会 温暖 明亮; do
    run mix --voice "$work/voice.wav" --voice-effect "$name" "$work/$name.wav"
    [ "$status" = 0 ] && grep -qx "voice effect $name" <<<"$out" || fail "mix --voice-effect $name: status $status, $out $err"
    [ "$(frames "$work/$name.wav")" = "$(frames "$work/voice.wav")" ] ||
        fail "$name: $(frames "$work/$name.wav") frames, the voice has $(frames "$work/voice.wav")"
done
run mix --voice "$work/voice.wav" "$work/plain.wav"
cmp -s "$work/plain.wav" "$work/原声.wav" || fail "原声 changed the voice"
cmp -s "$work/plain.wav" "$work/KTV.wav" && fail "KTV left the voice as it was"

# One installed plugin by its URI: the amplifier at its default gain (0 dB) gives the voice back.
run mix --voice "$work/voice.wav" --voice-effect http://lv2plug.in/plugins/eg-amp "$work/amp.wav"
[ "$status" = 0 ] && cmp -s "$work/plain.wav" "$work/amp.wav" || fail "the amplifier at 0 dB: status $status, $err"

run mix --voice "$work/voice.wav" --voice-effect 不存在 "$work/none.wav"
[ "$status" = 2 ] && one_line && grep -q 'unknown voice effect "不存在": choose 原声, KTV' <<<"$err" &&
    [ ! -e "$work/none.wav" ] || fail "an unknown effect: status $status, $err"
run mix --music "$work/voice.wav" --voice-effect KTV "$work/none.wav"
[ "$status" = 2 ] && grep -q -- '--voice-effect needs --voice' <<<"$err" || fail "an effect without a voice: $err"

# No plugins installed: the preset says what is missing and which package brings it; the reverb stands in.
mkdir "$work/no-plugins"
LV2_PATH="$work/no-plugins" run mix --voice "$work/voice.wav" --voice-effect 演唱会 "$work/fallback.wav"
[ "$status" = 3 ] && one_line && grep -q '请安装 x42-plugins' <<<"$err" && grep -q '内置混响' <<<"$err" ||
    fail "a missing plugin: status $status, $err"
[ "$(frames "$work/fallback.wav")" = "$(frames "$work/voice.wav")" ] && ! cmp -s "$work/plain.wav" "$work/fallback.wav" ||
    fail "the built-in reverb did not stand in"
LV2_PATH="$work/no-plugins" run effects
grep -q '^  KTV	.*missing .*(install x42-plugins): the built-in reverb stands in$' <<<"$out" &&
    grep -q '^installed LV2 effects (0;' <<<"$out" || fail "effects without plugins: $out"

finish "sonavel-mix effects: all checks passed"
