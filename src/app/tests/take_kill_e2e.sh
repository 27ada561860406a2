#!/usr/bin/env bash
# A studio killed mid-take: the real program under Xvfb on a private sound server starts a take with a click on
# its record button and is killed (SIGKILL) while it records; started again, it keeps what was recorded as a
# recovered take of the list (every whole frame the file held), and the mark of the take under way is gone.
#   take_kill_e2e.sh <sonavel program> <folder to start in>
# Run inside a sound server session (scripts/run-with-server.sh pulse).
set -euo pipefail
PROGRAM=$(readlink -f "$1")
FOLDER=$(readlink -f "$2")

WORK=$(mktemp -d)
XVFB_PID=""
APP_PID=""
cleanup() {
  [ -n "$APP_PID" ] && kill -9 "$APP_PID" 2>/dev/null || true
  [ -n "$XVFB_PID" ] && xvfb_stop
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() {
  echo "take-kill: FAIL: $*" >&2
  cat "$WORK/app.log" >&2 || true
  exit 1
}

. "$(dirname "$(readlink -f "$0")")/../../../scripts/xvfb-session.sh"
xvfb_start "$WORK" 1024x768 || fail "Xvfb did not start"
mkdir -p "$WORK/data" "$WORK/config"
export XDG_DATA_HOME="$WORK/data" XDG_CONFIG_HOME="$WORK/config"
# As in e2e_xvfb.sh: libxkbcommon-x11 reads past its strings' ends.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}strict_string_checks=0"
ROOT="$WORK/data/Sonavel"
TAKE="$ROOT/AudioRecorder.wav"
MARK="$TAKE.recording"

WID=""
start_studio() {
  (cd "$FOLDER" && QT_QPA_PLATFORM=xcb exec "$PROGRAM") >>"$WORK/app.log" 2>&1 &
  APP_PID=$!
  WID=""
  for _ in $(seq 300); do
    WID=$(xdotool search --onlyvisible --name '^Sonavel$' 2>/dev/null | head -1 || true)
    [ -n "$WID" ] && break
    kill -0 "$APP_PID" 2>/dev/null || fail "the studio exited at start"
    sleep 0.1
  done
  [ -n "$WID" ] || fail "no window titled Sonavel appeared"
  sleep 1
}

start_studio
INFO=$(xwininfo -id "$WID")
X=$(awk '/Absolute upper-left X:/ {print $4}' <<<"$INFO")
Y=$(awk '/Absolute upper-left Y:/ {print $4}' <<<"$INFO")
# The record button's centre (voice.record: 184,162 45x35).
xdotool mousemove $((X + 206)) $((Y + 179)) sleep 0.2 click 1
# At least a second and a half recorded (16-bit stereo at 44.1 or 48 kHz), the take still running.
WANT=$((44 + 3 * 44100 * 4 / 2))
for _ in $(seq 300); do
  if [ -f "$MARK" ] && [ -f "$TAKE" ] && [ "$(stat -c %s "$TAKE")" -gt "$WANT" ]; then break; fi
  kill -0 "$APP_PID" 2>/dev/null || fail "the studio ended during the take"
  sleep 0.1
done
[ -f "$MARK" ] || fail "no mark of the take under way"
[ "$(stat -c %s "$TAKE")" -gt "$WANT" ] || fail "the take did not grow past $WANT bytes"
kill -9 "$APP_PID"
wait "$APP_PID" 2>/dev/null || true
APP_PID=""
BYTES=$(stat -c %s "$TAKE")
echo "take-kill: killed with $BYTES bytes of take on disk"
[ -f "$MARK" ] || fail "the mark went with the kill"

start_studio
LIST=""
for _ in $(seq 100); do
  LIST=$(find "$ROOT/Takes" -name takes.json 2>/dev/null | head -1 || true)
  [ -n "$LIST" ] && grep -q '"recovered": true' "$LIST" && break
  sleep 0.1
done
[ -n "$LIST" ] || fail "no take list after the restart"
grep -q '"recovered": true' "$LIST" || fail "no recovered take in $LIST: $(cat "$LIST")"
KEPT="$(dirname "$LIST")/take-001.wav"
[ -f "$KEPT" ] || fail "no take-001.wav beside $LIST"
# Every whole frame the killed studio wrote, under a header that counts them.
CHANNELS=$(od -An -tu2 -j22 -N2 "$KEPT" | tr -d ' ')
WHOLE=$((44 + (BYTES - 44) / (2 * CHANNELS) * (2 * CHANNELS)))
[ "$(stat -c %s "$KEPT")" -eq "$WHOLE" ] || fail "the kept take has $(stat -c %s "$KEPT") bytes, not $WHOLE"
DATA=$(od -An -tu4 -j40 -N4 "$KEPT" | tr -d ' ')
[ "$DATA" -eq $((WHOLE - 44)) ] || fail "the kept take's header counts $DATA bytes of $((WHOLE - 44))"
[ ! -f "$MARK" ] || fail "the mark is still there after the take was kept"
kill -TERM "$APP_PID"
wait "$APP_PID" || fail "the studio ended with an error after SIGTERM"
APP_PID=""
echo "take-kill: PASS ($(((WHOLE - 44) / (2 * CHANNELS))) frames kept)"
