#!/usr/bin/env bash
# sonavel-mix devices on a PipeWire daemon (run inside scripts/pipewire-session.sh's session with two loops): the
# PipeWire path is the one taken, with the server's nodes by description and its default first.
# Usage: devices_pipewire_check.sh PATH/TO/sonavel-mix
set -uo pipefail

mix=${1:?usage: devices_pipewire_check.sh PATH/TO/sonavel-mix}
source "$(dirname "$0")/check_support.sh"
tab=$'\t'

expect_devices "the session's defaults" "sound path: PipeWire
output (PipeWire):
  * Studio Loop${tab}pulse:studio_loop
    Second Loop${tab}pulse:second_loop
input (PipeWire):
  * Studio Loop${tab}pulse:studio_loop
    Second Loop${tab}pulse:second_loop"

# The desktop's settings choose the second loop; the session manager makes it the default.
pw-metadata 0 default.configured.audio.sink '{ "name": "second_loop" }' Spa:String:JSON >/dev/null
pw-metadata 0 default.configured.audio.source '{ "name": "second_loop" }' Spa:String:JSON >/dev/null
for _ in $(seq 1 50); do
    pw-metadata 0 default.audio.source 2>/dev/null | grep -q second_loop && break
    sleep 0.1
done
expect_devices "other defaults" "sound path: PipeWire
output (PipeWire):
  * Second Loop${tab}pulse:second_loop
    Studio Loop${tab}pulse:studio_loop
input (PipeWire):
  * Second Loop${tab}pulse:second_loop
    Studio Loop${tab}pulse:studio_loop"

# Told to, the studio takes the PortAudio path even here.
out=$(SONAVEL_SOUND_PATH=portaudio "$mix" devices 2>/dev/null)
[ "$(sed -n 1p <<<"$out")" = "sound path: PortAudio" ] || fail "SONAVEL_SOUND_PATH=portaudio: got $out"

finish "sonavel-mix devices takes the PipeWire path where PipeWire answers"
