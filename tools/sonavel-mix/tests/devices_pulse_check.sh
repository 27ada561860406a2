#!/usr/bin/env bash
# sonavel-mix devices on a sound server (run inside scripts/pulse-session.sh's session): the native
# PulseAudio path, the server's sinks and sources by description, its default first, monitors left out.
# Usage: devices_pulse_check.sh PATH/TO/sonavel-mix
set -uo pipefail

mix=${1:?usage: devices_pulse_check.sh PATH/TO/sonavel-mix}
source "$(dirname "$0")/check_support.sh"
tab=$'\t'

expect_devices "the session's defaults" "sound path: PulseAudio
output (PulseAudio):
  * Studio Speakers${tab}pulse:studio_out
    Second Speakers${tab}pulse:studio_out2
input (PulseAudio):
  * Studio Microphone${tab}pulse:studio_mic
    Second Microphone${tab}pulse:studio_mic2"

pactl set-default-sink studio_out2 && pactl set-default-source studio_mic2 || fail "pactl cannot set the defaults"
expect_devices "other defaults" "sound path: PulseAudio
output (PulseAudio):
  * Second Speakers${tab}pulse:studio_out2
    Studio Speakers${tab}pulse:studio_out
input (PulseAudio):
  * Second Microphone${tab}pulse:studio_mic2
    Studio Microphone${tab}pulse:studio_mic"
pactl set-default-sink studio_out
pactl set-default-source studio_mic

# Told to, the studio takes the PortAudio path even here, and lists the same devices.
out=$(SONAVEL_SOUND_PATH=portaudio "$mix" devices 2>/dev/null)
[ "$(sed -n 1p <<<"$out")" = "sound path: PortAudio" ] || fail "SONAVEL_SOUND_PATH=portaudio: got $out"
[ "$(sed -n 2p <<<"$out")" = "output (PulseAudio):" ] || fail "SONAVEL_SOUND_PATH=portaudio: got $out"

finish "sonavel-mix devices lists the server's devices"
