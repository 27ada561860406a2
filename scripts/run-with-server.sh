#!/usr/bin/env bash
# Runs a test program inside a private sound server session of its own: pulse (a PulseAudio null sink whose
# monitor is the microphone; SONAVEL_PULSE_SESSION=pair2 adds a second sink and microphone) or pipewire (a
# headless PipeWire with a duplex loop node; SONAVEL_PIPEWIRE_SESSION=pair2 adds a second loop).
# Usage: run-with-server.sh pulse|pipewire [--runs N] PROGRAM [ARGS...]
# With --runs N, runs it N times, each on a freshly started server; fails if any run fails.
set -u
kind=${1-}
shift
case "$kind" in
pulse)
    source "$(dirname "$0")/pulse-session.sh"
    start() { pulse_start "${SONAVEL_PULSE_SESSION-}"; }
    stop() { pulse_stop; }
    fresh="a fresh sound server"
    ;;
pipewire)
    source "$(dirname "$0")/pipewire-session.sh"
    start() { pipewire_start "${SONAVEL_PIPEWIRE_SESSION-}"; }
    stop() { pipewire_stop; }
    fresh="a fresh PipeWire"
    ;;
*)
    echo "usage: run-with-server.sh pulse|pipewire [--runs N] PROGRAM [ARGS...]" >&2
    exit 2
    ;;
esac
runs=1
if [ "${1-}" = "--runs" ]; then
    runs=$2
    shift 2
fi
status=0
for run in $(seq 1 "$runs"); do
    [ "$runs" -gt 1 ] && echo "=== run $run of $runs, on $fresh"
    start || exit 1
    "$@" || status=1
    stop
done
exit $status
