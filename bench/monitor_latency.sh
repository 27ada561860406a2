#!/usr/bin/env bash
# The monitor's delay, the music's start and the takes' alignment on each sound path, on freshly started servers.
#
# Usage: bench/monitor_latency.sh BUILD_DIR [RUNS] [LONG_TAKE_SECONDS]
#   For PipeWire (a headless server of its own, two loops), for PulseAudio's own API (a PulseAudio server of its
#   own, two sinks each heard by a microphone) and for PortAudio (through ALSA's pulse plugin to a PulseAudio server
#   of its own), RUNS times (default 10) on a fresh server each: one take along a clip of marks (the worst mark's
#   offset from the music as heard, and Record click to the music's first note at the output), and the
#   microphone-to-ear delay with monitoring on (dry, and with the hall reverb on the native paths). Then, per path,
#   one take of LONG_TAKE_SECONDS (default
#   600, 0 to skip) with the music along and monitoring with the hall reverb on, while both cores are kept busy
#   by two spinning processes: the stream's dropouts over it.
#   BUILD_DIR is configured with the benchmarks on if it is not (RelWithDebInfo when new).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: bench/monitor_latency.sh BUILD_DIR [RUNS] [LONG_TAKE_SECONDS]}
runs=${2:-10}
long_seconds=${3:-600}

source "$repo/bench/bench_lib.sh"
bench_build "$repo" "$build" monitor_take
take=$build/bench/monitor_take

source "$repo/scripts/pipewire-session.sh"
source "$repo/scripts/pulse-session.sh"
burners=()
stop_burners() {
    local pid
    for pid in "${burners[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${burners[@]}"; do wait "$pid" 2>/dev/null || true; done
    burners=()
}
cleanup() {
    stop_burners
    pipewire_stop 2>/dev/null
    pulse_stop 2>/dev/null
}
trap cleanup EXIT

# summary NAME VALUES...: median and worst (largest magnitude) of the values.
summary() {
    local name=$1
    shift
    printf '%s\n' "$@" | sort -g | awk -v name="$name" '
        { v[NR] = $1; a = $1 < 0 ? -$1 : $1; if (a > worst) { worst = a; w = $1 } }
        END { if (NR == 0) { printf "  %-22s (none)\n", name; exit }
              printf "  %-22s median %8.2f   worst %8.2f   (%d runs)\n", name, v[int((NR + 1) / 2)], w, NR }'
}

# field LINE KEY: the value of KEY=... in a line the measuring program printed.
field() { sed -n "s/.*$2=\([-0-9.]*\).*/\1/p" <<<"$1"; }

# start_server PATH [pair2]: a fresh server for the path (the native paths' monitor measurement needs two pairs).
start_server() {
    case $1 in
    pipewire) pipewire_start "${2-}" >/dev/null ;;
    pulse) pulse_start "${2-}" >/dev/null ;;
    *) pulse_start >/dev/null ;;
    esac
}
stop_server() { if [ "$1" = pipewire ]; then pipewire_stop; else pulse_stop; fi; }

measure_path() {
    local path=$1 run line offsets=() starts=() delays=() halls=() failed=0 hall
    for run in $(seq 1 "$runs"); do
        start_server "$path" pair2 || exit 1
        if line=$(SONAVEL_SOUND_PATH=$path "$take" take 2>/dev/null); then
            offsets+=("$(field "$line" offset_ms)")
            starts+=("$(field "$line" click_to_music_ms)")
        else
            failed=$((failed + 1))
        fi
        if line=$(SONAVEL_SOUND_PATH=$path "$take" latency 2>/dev/null); then
            delays+=("$(field "$(grep -v 'reverb=hall' <<<"$line")" mic_to_ear_ms)")
            hall=$(field "$(grep 'reverb=hall' <<<"$line" || true)" mic_to_ear_ms)
            [ -z "$hall" ] || halls+=("$hall")
        fi
        stop_server "$path"
    done
    echo "$path ($runs fresh servers):"
    summary "take offset (ms)" "${offsets[@]}"
    summary "click to music (ms)" "${starts[@]}"
    summary "mic to ear (ms)" "${delays[@]}"
    ((${#halls[@]} == 0)) || summary "mic to ear, hall (ms)" "${halls[@]}"
    ((failed == 0)) || echo "  $failed take(s) lost the music"
    if ((long_seconds > 0)); then
        start_server "$path" || exit 1
        for _ in 1 2; do
            (while :; do :; done) &
            burners+=($!)
        done
        line=$(SONAVEL_SOUND_PATH=$path "$take" long "$long_seconds" 2>/dev/null) || line="failed"
        stop_burners
        stop_server "$path"
        echo "  long take, monitoring with the hall on, both cores busy: $line"
    fi
}

measure_path pipewire
measure_path pulse
measure_path portaudio
