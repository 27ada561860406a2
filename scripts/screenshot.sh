#!/usr/bin/env bash
# Starts the built studio (on a private Xvfb when there is no display), saves a screenshot
# of the screen to the given PNG and closes the studio with its own close button.
#   scripts/screenshot.sh <out.png> [build dir]
# The program is <build dir>/src/app/sonavel, or $SONAVEL_BIN when set.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
OUT=${1:?usage: scripts/screenshot.sh <out.png> [build dir]}
BUILD=${2:-${SONAVEL_BUILD:-$ROOT/build/run}}
PROGRAM=${SONAVEL_BIN:-$BUILD/src/app/sonavel}
[ -x "$PROGRAM" ] || { echo "screenshot: $PROGRAM is not built" >&2; exit 1; }
case "$OUT" in /*) ;; *) OUT=$PWD/$OUT ;; esac

WORK=$(mktemp -d)
XVFB_PID=""
APP_PID=""
cleanup() {
  [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null || true
  [ -n "$XVFB_PID" ] && xvfb_stop
  rm -rf "$WORK"
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
  . "$ROOT/scripts/xvfb-session.sh"
  xvfb_start "$WORK"
fi

# The studio finds "img" in its current directory; its workspace goes to a scratch folder.
(cd "$ROOT" && XDG_DATA_HOME="$WORK/data" QT_QPA_PLATFORM=xcb exec "$PROGRAM") &
APP_PID=$!
WID=""
for _ in $(seq 100); do
  WID=$(xdotool search --onlyvisible --name '^Sonavel$' 2>/dev/null | head -1 || true)
  [ -n "$WID" ] && break
  sleep 0.1
done
[ -n "$WID" ] || { echo "screenshot: the window did not appear" >&2; exit 1; }
sleep 1
import -window root "$OUT"
echo "screenshot: $OUT"

# Close it the way a user would: CloseBtn at (488, 14) of the window.
eval "$(xdotool getwindowgeometry --shell "$WID")"
xdotool mousemove $((X + 488)) $((Y + 14)) click 1
for _ in $(seq 50); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$APP_PID" 2>/dev/null; then
  echo "screenshot: the studio did not close" >&2
  exit 1
fi
APP_PID=""
