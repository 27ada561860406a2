#!/usr/bin/env bash
# Runs a test program inside a private headless PipeWire session (a duplex loop node whose monitor is the
# microphone); SONAVEL_PIPEWIRE_SESSION=pair2 gives it a second loop. With --runs N first, runs it N times,
# each on a freshly started server; fails if any run fails.
set -u
source "$(dirname "$0")/../../../../scripts/pipewire-session.sh"
runs=1
if [ "${1-}" = "--runs" ]; then
    runs=$2
    shift 2
fi
status=0
for run in $(seq 1 "$runs"); do
    [ "$runs" -gt 1 ] && echo "=== run $run of $runs, on a fresh PipeWire"
    pipewire_start "${SONAVEL_PIPEWIRE_SESSION-}" || exit 1
    "$@" || status=1
    pipewire_stop
done
exit $status
