#!/usr/bin/env bash
# SIGTERM while the studio's first box is open (a damaged session refused at start) closes the studio cleanly:
# status 0, its lock released and its Temp folder emptied, the refused session set aside.
#   start_signal_test.sh PATH/TO/sonavel
set -uo pipefail
STUDIO=${1:?usage: start_signal_test.sh PATH/TO/sonavel}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "start signal: FAIL: $*" >&2; exit 1; }

mkdir -p "$WORK/data/Sonavel" "$WORK/config" "$WORK/home"
printf '{"format": 1, "song": ' >"$WORK/data/Sonavel/Session.json"  # cut short: refused with a box
cd "$WORK"
HOME=$WORK/home XDG_DATA_HOME=$WORK/data XDG_CONFIG_HOME=$WORK/config QT_QPA_PLATFORM=offscreen \
  "$STUDIO" >"$WORK/log" 2>&1 &
PID=$!
# The box is up once the refused file was set aside.
for _ in $(seq 100); do
  [ -e "$WORK/data/Sonavel/Session.json.refused" ] && break
  kill -0 "$PID" 2>/dev/null || break
  sleep 0.1
done
[ -e "$WORK/data/Sonavel/Session.json.refused" ] || fail "the damaged session was not set aside: $(cat "$WORK/log")"
sleep 1
kill -0 "$PID" 2>/dev/null || fail "the studio ended before the signal: $(cat "$WORK/log")"
kill -TERM "$PID"
for _ in $(seq 100); do
  kill -0 "$PID" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$PID" 2>/dev/null; then
  kill -KILL "$PID"
  fail "the studio was still running 10 s after SIGTERM"
fi
wait "$PID"
STATUS=$?
[ "$STATUS" = 0 ] || fail "status $STATUS after SIGTERM: $(cat "$WORK/log")"
[ ! -e "$WORK/data/Sonavel/Sonavel.lock" ] || fail "the lock was left behind"
LEFT=$(find "$WORK/data/Sonavel/Temp" -type f 2>/dev/null | head -3)
[ -z "$LEFT" ] || fail "Temp files left: $LEFT"
echo "start signal: the studio closed cleanly on SIGTERM with its start-up box open"
