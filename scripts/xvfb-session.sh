# A private X server for running the studio without a display. Source it, then:
#   xvfb_start WORKDIR [WIDTHxHEIGHT]   starts Xvfb, exports DISPLAY, sets XVFB_PID
#   xvfb_stop                           stops it
# The root window gets a desktop colour (#3d7a8c) that shows through the window's holes.

XVFB_DESKTOP_COLOUR="#3d7a8c"

xvfb_start() {
  local work=$1 size=${2:-1024x768}
  Xvfb -displayfd 9 -screen 0 "${size}x24" -nolisten tcp -noreset 9>"$work/display" 2>"$work/xvfb.log" &
  XVFB_PID=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  if [ ! -s "$work/display" ]; then
    echo "Xvfb did not start: $(cat "$work/xvfb.log")" >&2
    return 1
  fi
  export DISPLAY=":$(cat "$work/display")"
  xsetroot -solid "$XVFB_DESKTOP_COLOUR"
}

xvfb_stop() {
  if [ -n "${XVFB_PID:-}" ]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=""
  fi
}
