#!/usr/bin/env bash
# A private PulseAudio server with a null sink whose monitor is the default microphone.
# Source this file, then: pulse_start; ...; pulse_stop. Whatever is played on studio_out
# is heard on studio_mic, so a test can record what it plays. pulse_start pair2 adds a
# second pair, studio_out2 heard on studio_mic2, which gives device choice a choice (every
# device is described as the desktop's settings would show it).

pulse_start() {
    local pair2=0
    [ "${1-}" = pair2 ] && pair2=1
    PULSE_SESSION_OLD_XDG=${XDG_RUNTIME_DIR-}
    PULSE_SESSION_DIR=$(mktemp -d "${TMPDIR:-/tmp}/sonavel-pulse.XXXXXX") || return 1
    chmod 700 "$PULSE_SESSION_DIR"
    export XDG_RUNTIME_DIR=$PULSE_SESSION_DIR
    local modules=(-L module-native-protocol-unix
        -L "module-null-sink sink_name=studio_out rate=48000 channels=2 $(_pulse_described sink 'Studio Speakers')"
        -L "module-remap-source master=studio_out.monitor source_name=studio_mic $(_pulse_described source 'Studio Microphone')")
    if ((pair2)); then
        modules+=(-L "module-null-sink sink_name=studio_out2 rate=48000 channels=2 $(_pulse_described sink 'Second Speakers')"
            -L "module-remap-source master=studio_out2.monitor source_name=studio_mic2 $(_pulse_described source 'Second Microphone')")
    fi
    # Real-time and high priority where the system grants them, as on a desktop (rtkit): a
    # starved server runs the streams dry and moves the music against the take.
    pulseaudio -D -n --exit-idle-time=-1 --realtime=yes --high-priority=yes "${modules[@]}" \
        -L module-always-sink || { echo "pulse_start: pulseaudio did not start" >&2; return 1; }
    local i
    for i in $(seq 1 100); do
        pactl info >/dev/null 2>&1 && break
        sleep 0.1
    done
    pactl info >/dev/null 2>&1 || { echo "pulse_start: the server does not answer" >&2; return 1; }
    PULSE_SERVER_PID=$(cat "$XDG_RUNTIME_DIR/pulse/pid")
    if ((pair2)); then
        # Keeps both sinks running. The server moves a stream along when the default sink
        # changes (tests change it), unless the stream was moved onto a sink that was not
        # the default then.
        pactl set-default-sink studio_out2
        _pulse_keepalive PULSE_KEEPALIVE_PID studio_out studio_out2 || { pulse_stop; return 1; }
        pactl set-default-sink studio_out
        _pulse_keepalive PULSE_KEEPALIVE2_PID studio_out2 studio_out || { pulse_stop; return 1; }
        pactl set-default-source studio_mic
    else
        pactl set-default-sink studio_out
        pactl set-default-source studio_mic
        # Keeps the sink running: an idle null sink stalls for seconds when a stream starts.
        pacat --latency-msec=10 --channels=2 --rate=48000 --format=s16le /dev/zero &
        PULSE_KEEPALIVE_PID=$!
        for i in $(seq 1 100); do
            [ -n "$(pactl list short sink-inputs 2>/dev/null)" ] && break
            sleep 0.1
        done
    fi
    # A server started moments ago holds back its first capture streams for up to two seconds;
    # one short recording gets it going, as on a desktop whose server has been running for a
    # long time. SONAVEL_PULSE_FRESH=1 leaves the server as it started (the studio copes itself).
    if [ -z "${SONAVEL_PULSE_FRESH-}" ]; then
        timeout 1 parec -d studio_mic >/dev/null 2>&1
    fi
    export PULSE_SERVER_PID PULSE_KEEPALIVE_PID PULSE_KEEPALIVE2_PID
}

# _pulse_described sink|source DESCRIPTION: the module argument that names a device for people.
_pulse_described() {
    printf "%s_properties='device.description=\"%s\"'" "$1" "$2"
}

# _pulse_keepalive PID_VAR SINK OTHER: plays silence on SINK (not the default sink) for as long
# as the session lasts, tied to SINK by a move to OTHER and back; its process id in PID_VAR.
_pulse_keepalive() {
    local var=$1
    shift
    pacat --latency-msec=10 --channels=2 --rate=48000 --format=s16le -d "$1" /dev/zero &
    printf -v "$var" '%s' "$!"
    local sink_index input i
    sink_index=$(pactl list short sinks | awk -v name="$1" '$2 == name { print $1 }')
    for i in $(seq 1 100); do
        input=$(pactl list short sink-inputs 2>/dev/null | awk -v sink="$sink_index" '$2 == sink { print $1; exit }')
        [ -n "$input" ] && break
        sleep 0.1
    done
    [ -n "$input" ] || { echo "pulse_start: the keep-alive of $1 did not start" >&2; return 1; }
    pactl move-sink-input "$input" "$2" && pactl move-sink-input "$input" "$1"
}

pulse_stop() {
    local keepalive
    for keepalive in "${PULSE_KEEPALIVE_PID-}" "${PULSE_KEEPALIVE2_PID-}"; do
        [ -n "$keepalive" ] || continue
        kill "$keepalive" 2>/dev/null
        wait "$keepalive" 2>/dev/null
    done
    if [ -n "${PULSE_SERVER_PID-}" ]; then
        # A test that stops the server to starve it may have died before letting it go on.
        kill -CONT "$PULSE_SERVER_PID" 2>/dev/null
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
    unset PULSE_SERVER_PID PULSE_KEEPALIVE_PID PULSE_KEEPALIVE2_PID PULSE_SESSION_DIR PULSE_SESSION_OLD_XDG
}
