#!/usr/bin/env bash
# Runs a test program inside a private PulseAudio session (null sink, monitor as microphone);
# SONAVEL_PULSE_SESSION=pair2 gives it a second sink and microphone.
set -u
source "$(dirname "$0")/../../../../scripts/pulse-session.sh"
pulse_start "${SONAVEL_PULSE_SESSION-}" || exit 1
trap pulse_stop EXIT
"$@"
