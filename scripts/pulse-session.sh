#!/usr/bin/env bash
# A private PulseAudio server with a null sink whose monitor is the default microphone.
# Source this file, then: pulse_start; ...; pulse_stop. Whatever is played on studio_out
# is heard on studio_mic, so a test can record what it plays.

pulse_start() {
    PULSE_SESSION_OLD_XDG=${XDG_RUNTIME_DIR-}
    PULSE_SESSION_DIR=$(mktemp -d "${TMPDIR:-/tmp}/sonavel-pulse.XXXXXX") || return 1
    chmod 700 "$PULSE_SESSION_DIR"
    export XDG_RUNTIME_DIR=$PULSE_SESSION_DIR
    # Real-time and high priority where the system grants them, as on a desktop (rtkit): a
    # starved server runs the streams dry and moves the music against the take.
    pulseaudio -D -n --exit-idle-time=-1 --realtime=yes --high-priority=yes \
        -L module-native-protocol-unix \
        -L "module-null-sink sink_name=studio_out rate=48000 channels=2" \
        -L "module-remap-source master=studio_out.monitor source_name=studio_mic" \
        -L module-always-sink || { echo "pulse_start: pulseaudio did not start" >&2; return 1; }
    local i
    for i in $(seq 1 100); do
        pactl info >/dev/null 2>&1 && break
        sleep 0.1
    done
    pactl info >/dev/null 2>&1 || { echo "pulse_start: the server does not answer" >&2; return 1; }
    PULSE_SERVER_PID=$(cat "$XDG_RUNTIME_DIR/pulse/pid")
    pactl set-default-sink studio_out
    pactl set-default-source studio_mic
    # Keeps the sink running: an idle null sink stalls for seconds when a stream starts.
    pacat --latency-msec=10 --channels=2 --rate=48000 --format=s16le /dev/zero &
    PULSE_KEEPALIVE_PID=$!
    for i in $(seq 1 100); do
        [ -n "$(pactl list short sink-inputs 2>/dev/null)" ] && break
        sleep 0.1
    done
    export PULSE_SERVER_PID PULSE_KEEPALIVE_PID
}

pulse_stop() {
    if [ -n "${PULSE_KEEPALIVE_PID-}" ]; then
        kill "$PULSE_KEEPALIVE_PID" 2>/dev/null
        wait "$PULSE_KEEPALIVE_PID" 2>/dev/null
    fi
    if [ -n "${PULSE_SERVER_PID-}" ]; then
        kill "$PULSE_SERVER_PID" 2>/dev/null
        local i
        for i in $(seq 1 50); do
            kill -0 "$PULSE_SERVER_PID" 2>/dev/null || break
            sleep 0.1
        done
    fi
    [ -n "${PULSE_SESSION_DIR-}" ] && rm -rf "$PULSE_SESSION_DIR"
    if [ -n "${PULSE_SESSION_OLD_XDG-}" ]; then
        export XDG_RUNTIME_DIR=$PULSE_SESSION_OLD_XDG
    else
        unset XDG_RUNTIME_DIR
    fi
    unset PULSE_SERVER_PID PULSE_KEEPALIVE_PID PULSE_SESSION_DIR PULSE_SESSION_OLD_XDG
}
