#!/usr/bin/env bash
# A private headless PipeWire (with WirePlumber and a D-Bus session bus of its own) whose loop node hears what it plays.
# Source this file, then: pipewire_start; ...; pipewire_stop. The node studio_loop ("Studio Loop")
# is a duplex null sink: what is played into it comes back from its monitor, which is the
# default microphone, so a test can record what it plays. pipewire_start pair2 adds a second
# loop, second_loop ("Second Loop"), which gives device choice a choice. pipewire_kill and
# pipewire_restart end and start the daemon itself under a running session (a server that dies);
# a program in the session may call them too: bash -c 'source "$SONAVEL_PIPEWIRE_SESSION_SCRIPT";
# pipewire_kill' (the daemons' ids are kept in the session's folder).

SONAVEL_PIPEWIRE_SESSION_SCRIPT=$(realpath "${BASH_SOURCE[0]}")
export SONAVEL_PIPEWIRE_SESSION_SCRIPT

pipewire_start() {
    PIPEWIRE_PAIR2=0
    [ "${1-}" = pair2 ] && PIPEWIRE_PAIR2=1
    PIPEWIRE_SESSION_OLD_XDG=${XDG_RUNTIME_DIR-}
    PIPEWIRE_SESSION_OLD_DBUS=${DBUS_SESSION_BUS_ADDRESS-}
    PIPEWIRE_SESSION_DIR=$(mktemp -d "${TMPDIR:-/tmp}/sonavel-pipewire.XXXXXX") || return 1
    chmod 700 "$PIPEWIRE_SESSION_DIR"
    export XDG_RUNTIME_DIR=$PIPEWIRE_SESSION_DIR
    # WirePlumber remembers chosen defaults and volumes in its state folder: each session
    # starts from none and leaves none behind.
    PIPEWIRE_SESSION_OLD_STATE=${XDG_STATE_HOME-}
    export XDG_STATE_HOME=$PIPEWIRE_SESSION_DIR/state
    # A PulseAudio session of an outer script must not be taken for this one.
    unset PULSE_SERVER PIPEWIRE_REMOTE
    local bus
    bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1 \
        --address="unix:path=$PIPEWIRE_SESSION_DIR/bus") || {
        echo "pipewire_start: dbus-daemon did not start" >&2
        return 1
    }
    export DBUS_SESSION_BUS_ADDRESS=$(printf '%s\n' "$bus" | sed -n 1p)
    PIPEWIRE_BUS_PID=$(printf '%s\n' "$bus" | sed -n 2p)
    export PIPEWIRE_SESSION_DIR PIPEWIRE_PAIR2 PIPEWIRE_BUS_PID
    _pipewire_daemons || { pipewire_stop; return 1; }
}

# Starts pipewire and wireplumber on the session's directory and bus, and makes the loop nodes.
_pipewire_daemons() {
    pipewire >"$PIPEWIRE_SESSION_DIR/pipewire.log" 2>&1 &
    PIPEWIRE_SERVER_PID=$!
    echo "$PIPEWIRE_SERVER_PID" >"$PIPEWIRE_SESSION_DIR/daemons"
    local i
    for i in $(seq 1 100); do
        [ -S "$PIPEWIRE_SESSION_DIR/pipewire-0" ] && pw-cli info 0 >/dev/null 2>&1 && break
        sleep 0.1
    done
    pw-cli info 0 >/dev/null 2>&1 || { echo "pipewire_start: pipewire does not answer" >&2; return 1; }
    wireplumber >"$PIPEWIRE_SESSION_DIR/wireplumber.log" 2>&1 &
    PIPEWIRE_WIREPLUMBER_PID=$!
    echo "$PIPEWIRE_WIREPLUMBER_PID $PIPEWIRE_SERVER_PID" >"$PIPEWIRE_SESSION_DIR/daemons"
    _pipewire_loop studio_loop "Studio Loop" || return 1
    ((PIPEWIRE_PAIR2)) && { _pipewire_loop second_loop "Second Loop" || return 1; }
    # The session manager picks the defaults once it has seen the nodes; wait for it to (a
    # loaded machine starts it slowly).
    for i in $(seq 1 300); do
        pw-metadata 0 default.audio.sink 2>/dev/null | grep -q studio_loop && break
        sleep 0.1
    done
    pw-metadata 0 default.audio.sink 2>/dev/null | grep -q studio_loop || {
        echo "pipewire_start: the session manager chose no default" >&2
        return 1
    }
    pw-metadata 0 default.configured.audio.sink '{ "name": "studio_loop" }' Spa:String:JSON >/dev/null 2>&1
    pw-metadata 0 default.configured.audio.source '{ "name": "studio_loop" }' Spa:String:JSON >/dev/null 2>&1
    return 0
}

# _pipewire_loop NAME DESCRIPTION: a duplex null sink at 48 kHz that stays after pw-cli exits.
_pipewire_loop() {
    pw-cli create-node adapter "{ factory.name=support.null-audio-sink node.name=$1 \
        node.description=\"$2\" media.class=Audio/Duplex object.linger=true \
        audio.position=[FL FR] audio.rate=48000 }" >/dev/null 2>&1 || {
        echo "pipewire_start: the node $1 was not made" >&2
        return 1
    }
}

# The daemons' process ids, whichever shell of the session started them.
_pipewire_daemon_pids() {
    [ -n "${PIPEWIRE_SESSION_DIR-}" ] && [ -f "$PIPEWIRE_SESSION_DIR/daemons" ] && cat "$PIPEWIRE_SESSION_DIR/daemons"
}

# _pipewire_alive PID: the process runs (one that ended but whose parent has not yet waited
# for it, in another shell of the session, counts as ended).
_pipewire_alive() {
    local state
    state=$(ps -o stat= -p "$1" 2>/dev/null) && [ "${state#Z}" = "$state" ]
}

# Ends the daemons (not the bus) at once: the sound server dies under whatever uses it.
pipewire_kill() {
    local pid i
    for pid in $(_pipewire_daemon_pids); do
        kill -CONT "$pid" 2>/dev/null || true
        kill -KILL "$pid" 2>/dev/null || true
        for i in $(seq 1 50); do
            _pipewire_alive "$pid" || break
            sleep 0.1
        done
    done
    rm -f "$PIPEWIRE_SESSION_DIR/daemons" "$PIPEWIRE_SESSION_DIR/pipewire-0" "$PIPEWIRE_SESSION_DIR/pipewire-0.lock"
}

# A fresh server on the same session after pipewire_kill, as after a desktop update.
pipewire_restart() {
    _pipewire_daemons
}

pipewire_stop() {
    local pid
    for pid in $(_pipewire_daemon_pids); do
        kill -CONT "$pid" 2>/dev/null || true
        kill "$pid" 2>/dev/null || true
        local i
        for i in $(seq 1 30); do
            _pipewire_alive "$pid" || break
            sleep 0.1
        done
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    [ -n "${PIPEWIRE_BUS_PID-}" ] && { kill "$PIPEWIRE_BUS_PID" 2>/dev/null || true; }
    if [ -n "${PIPEWIRE_SESSION_DIR-}" ]; then rm -rf "$PIPEWIRE_SESSION_DIR"; fi
    if [ -n "${PIPEWIRE_SESSION_OLD_XDG-}" ]; then
        export XDG_RUNTIME_DIR=$PIPEWIRE_SESSION_OLD_XDG
    else
        unset XDG_RUNTIME_DIR
    fi
    if [ -n "${PIPEWIRE_SESSION_OLD_STATE-}" ]; then
        export XDG_STATE_HOME=$PIPEWIRE_SESSION_OLD_STATE
    else
        unset XDG_STATE_HOME
    fi
    if [ -n "${PIPEWIRE_SESSION_OLD_DBUS-}" ]; then
        export DBUS_SESSION_BUS_ADDRESS=$PIPEWIRE_SESSION_OLD_DBUS
    else
        unset DBUS_SESSION_BUS_ADDRESS
    fi
    unset PIPEWIRE_SERVER_PID PIPEWIRE_WIREPLUMBER_PID PIPEWIRE_BUS_PID PIPEWIRE_SESSION_DIR \
        PIPEWIRE_SESSION_OLD_XDG PIPEWIRE_SESSION_OLD_DBUS PIPEWIRE_SESSION_OLD_STATE PIPEWIRE_PAIR2
}
