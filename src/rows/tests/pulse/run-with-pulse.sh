#!/usr/bin/env bash
# Runs a test program inside a private PulseAudio session (null sink, its monitor as the microphone).
set -u
source "$(dirname "$0")/../../../../scripts/pulse-session.sh"
pulse_start || exit 1
trap pulse_stop EXIT
"$@"
