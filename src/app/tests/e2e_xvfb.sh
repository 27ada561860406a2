#!/usr/bin/env bash
# End to end on a real X server: the studio started from the given folder (which need not hold
# "img": the program finds its skin itself) shows a centred 540x365 skinned window whose white
# corners show the desktop and let the mouse through, and a click on its close button ends it
# and empties its workspace.
#   e2e_xvfb.sh <sonavel program> <folder to start in> <screenshot.png>
set -euo pipefail
PROGRAM=$(readlink -f "$1")
FOLDER=$(readlink -f "$2")
SHOT=$3
DESKTOP_RGB="61,122,140"  # #3d7a8c
SCREEN_W=1024
SCREEN_H=768

WORK=$(mktemp -d)
XVFB_PID=""
APP_PID=""
cleanup() {
  [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null || true
  [ -n "$XVFB_PID" ] && xvfb_stop
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "e2e: FAIL: $*" >&2; exit 1; }

. "$(dirname "$(readlink -f "$0")")/../../../scripts/xvfb-session.sh"
xvfb_start "$WORK" "${SCREEN_W}x${SCREEN_H}" || fail "Xvfb did not start"

# The workspace in a scratch data home.
mkdir -p "$WORK/data"
# libxkbcommon-x11 reads key names with strndup past their end: harmless, but strict string
# checks of a sanitized build would stop the studio at start.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}strict_string_checks=0"
(cd "$FOLDER" && XDG_DATA_HOME="$WORK/data" QT_QPA_PLATFORM=xcb exec "$PROGRAM") >"$WORK/app.log" 2>&1 &
APP_PID=$!

WID=""
for _ in $(seq 150); do
  WID=$(xdotool search --onlyvisible --name '^Sonavel$' 2>/dev/null | head -1 || true)
  [ -n "$WID" ] && break
  kill -0 "$APP_PID" 2>/dev/null || { cat "$WORK/app.log" >&2; fail "the studio exited at start"; }
  sleep 0.1
done
[ -n "$WID" ] || fail "no window titled Sonavel appeared"
sleep 1

INFO=$(xwininfo -id "$WID")
W=$(awk '/^  Width:/ {print $2}' <<<"$INFO")
H=$(awk '/^  Height:/ {print $2}' <<<"$INFO")
X=$(awk '/Absolute upper-left X:/ {print $4}' <<<"$INFO")
Y=$(awk '/Absolute upper-left Y:/ {print $4}' <<<"$INFO")
echo "e2e: window ${W}x${H} at ${X},${Y}"
[ "$W" = 540 ] && [ "$H" = 365 ] || fail "window is ${W}x${H}, not 540x365"
EX=$(((SCREEN_W - 540) / 2))
EY=$(((SCREEN_H - 365) / 2))
[ $((X - EX)) -ge -1 ] && [ $((X - EX)) -le 1 ] && [ $((Y - EY)) -ge -1 ] && [ $((Y - EY)) -le 1 ] ||
  fail "window at ${X},${Y} is not centred (${EX},${EY})"

mkdir -p "$(dirname "$SHOT")"
import -window root "$SHOT"
echo "e2e: screenshot $(readlink -f "$SHOT")"
pixel() { convert "$SHOT" -format "%[pixel:p{$1,$2}]" info:; }
HOLE=$(pixel "$X" "$Y")
[ "$HOLE" = "srgb($DESKTOP_RGB)" ] || fail "top-left corner shows $HOLE, not the desktop"
HOLE=$(pixel $((X + 539)) $((Y + 364)))
[ "$HOLE" = "srgb($DESKTOP_RGB)" ] || fail "bottom-right corner shows $HOLE, not the desktop"
BODY=$(pixel $((X + 270)) $((Y + 180)))
[ "$BODY" != "srgb($DESKTOP_RGB)" ] || fail "the middle of the window shows the desktop"
COLOURS=$(convert "$SHOT" -crop "540x365+$X+$Y" -format "%k" info:)
[ "$COLOURS" -gt 200 ] || fail "the window shows only $COLOURS colours: no skin?"

# The hole lets the mouse through: the pointer over it is over the desktop, not the window.
under() { xdotool mousemove "$1" "$2" sleep 0.2 getmouselocation --shell | sed -n 's/^WINDOW=//p'; }
[ "$(under "$X" "$Y")" != "$WID" ] || fail "the see-through corner takes the mouse"
UNDER=$(under $((X + 270)) $((Y + 180)))
[ "$UNDER" = "$WID" ] || fail "the window body does not take the mouse (pointer over $UNDER)"

# Workspace files of the studio and a file of another program.
TEMP="$WORK/data/Sonavel/Temp"
[ -d "$TEMP" ] || fail "no workspace folder $TEMP"
for f in AudioPlayer.wav AudioMixer.wav Temp1.wav Temp2.wav; do echo x >"$TEMP/$f"; done
echo keep >"$TEMP/other-program.txt"

xdotool mousemove $((X + 488)) $((Y + 14)) sleep 0.2 click 1
for _ in $(seq 100); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$APP_PID" 2>/dev/null; then xwininfo -root -tree | grep -i sonavel >&2 || true; fail "the studio did not end after a click on its close button"; fi
wait "$APP_PID" || fail "the studio ended with an error: $(cat "$WORK/app.log")"
APP_PID=""
LEFT=$(ls -A "$TEMP")
[ "$LEFT" = "other-program.txt" ] || fail "workspace after close holds: $LEFT"
echo "e2e: PASS"
