#!/usr/bin/env bash
# Runs a test program inside a private PulseAudio session (null sink, monitor as microphone);
# SONAVEL_PULSE_SESSION=pair2 gives it a second sink and microphone. With --runs N first, runs it
# N times, each on a freshly started server; fails if any run fails.
set -u
source "$(dirname "$0")/../../../../scripts/pulse-session.sh"
runs=1
if [ "${1-}" = "--runs" ]; then
    runs=$2
    shift 2
fi
status=0
for run in $(seq 1 "$runs"); do
    [ "$runs" -gt 1 ] && echo "=== run $run of $runs, on a fresh sound server"
    pulse_start "${SONAVEL_PULSE_SESSION-}" || exit 1
    "$@" || status=1
    pulse_stop
done
exit $status
