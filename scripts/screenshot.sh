#!/usr/bin/env bash
# Starts the built studio (on a private Xvfb when there is no display), photographs its window into the
# given PNG and closes the studio with its own close button.
#   scripts/screenshot.sh <out.png> [build dir]
# The program is <build dir>/src/app/sonavel, or $SONAVEL_BIN when set.
#   SONAVEL_SCREENSHOT_SCALE=2   the window at twice the scale (QT_SCALE_FACTOR), as on a 2x screen
#   SONAVEL_SCREENSHOT_METER=1   a song plays into a private sound server whose monitor is the microphone,
#                                and a click on the banner checks the microphone: the banner meters it
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
OUT=${1:?usage: scripts/screenshot.sh <out.png> [build dir]}
BUILD=${2:-${SONAVEL_BUILD:-$ROOT/build/run}}
PROGRAM=${SONAVEL_BIN:-$BUILD/src/app/sonavel}
SCALE=${SONAVEL_SCREENSHOT_SCALE:-1}
METER=${SONAVEL_SCREENSHOT_METER:-0}
[ -x "$PROGRAM" ] || { echo "screenshot: $PROGRAM is not built" >&2; exit 1; }
PROGRAM=$(readlink -f "$PROGRAM")
case "$OUT" in /*) ;; *) OUT=$PWD/$OUT ;; esac

WORK=$(mktemp -d)
XVFB_PID=""
APP_PID=""
TONE_PID=""
PULSE=0
cleanup() {
  [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null || true
  [ -n "$TONE_PID" ] && kill "$TONE_PID" 2>/dev/null || true
  [ "$PULSE" = 1 ] && pulse_stop
  [ -n "$XVFB_PID" ] && xvfb_stop
  rm -rf "$WORK"
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
  . "$ROOT/scripts/xvfb-session.sh"
  xvfb_start "$WORK" 1600x1000
fi
if [ "$METER" = 1 ]; then
  . "$ROOT/scripts/pulse-session.sh"
  pulse_start || { echo "screenshot: no sound server for the meter" >&2; exit 1; }
  PULSE=1
  # A singer the microphone hears: a voice-like tone with a swell, into the sink the monitor records.
  sox -q -n -r 48000 -c 2 -b 16 -t raw - synth 60 sine 330 tremolo 3 60 vol 0.6 2>/dev/null |
    pacat --raw --rate=48000 --channels=2 --format=s16le --device=studio_out &
  TONE_PID=$!
fi

# The workspace and the settings go to scratch folders; the studio finds its skin itself.
(cd "$WORK" && XDG_DATA_HOME="$WORK/data" XDG_CONFIG_HOME="$WORK/config" QT_QPA_PLATFORM=xcb \
  QT_SCALE_FACTOR="$SCALE" exec "$PROGRAM") >"$WORK/app.log" 2>&1 &
APP_PID=$!
WID=""
for _ in $(seq 100); do
  WID=$(xdotool search --onlyvisible --name '^Sonavel$' 2>/dev/null | head -1 || true)
  [ -n "$WID" ] && break
  sleep 0.1
done
[ -n "$WID" ] || { echo "screenshot: the window did not appear" >&2; cat "$WORK/app.log" >&2; exit 1; }
sleep 1
eval "$(xdotool getwindowgeometry --shell "$WID")"
if [ "$METER" = 1 ]; then
  # The banner's middle: a click checks the microphone for a few seconds.
  xdotool mousemove $((X + (149 + 120) * SCALE)) $((Y + (48 + 20) * SCALE)) click 1
  sleep 1.5
fi
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" "$OUT"
echo "screenshot: $OUT"

# Close it the way a user would: its close button at (488, 14) of the window.
xdotool mousemove $((X + 488 * SCALE)) $((Y + 14 * SCALE)) click 1
for _ in $(seq 50); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$APP_PID" 2>/dev/null; then
  echo "screenshot: the studio did not close" >&2
  exit 1
fi
APP_PID=""
