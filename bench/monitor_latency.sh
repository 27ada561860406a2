#!/usr/bin/env bash
# The monitor's delay, the music's start and the takes' alignment on each sound path, on freshly started servers.
#
# Usage: bench/monitor_latency.sh BUILD_DIR [RUNS] [LONG_TAKE_SECONDS]
#   For PipeWire (a headless server of its own, two loops) and for PortAudio (through ALSA's pulse plugin to a
#   PulseAudio server of its own), RUNS times (default 10) on a fresh server each: one take along a clip of marks
#   (the worst mark's offset from the music as heard, and Record click to the music's first note at the output),
#   and the microphone-to-ear delay with monitoring on. Then, per path, one take of LONG_TAKE_SECONDS (default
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

measure_path() {
    local path=$1 run line offsets=() starts=() delays=() failed=0
    for run in $(seq 1 "$runs"); do
        if [ "$path" = pipewire ]; then pipewire_start pair2 >/dev/null || exit 1; else pulse_start >/dev/null || exit 1; fi
        if line=$(SONAVEL_SOUND_PATH=$path "$take" take 2>/dev/null); then
            offsets+=("$(field "$line" offset_ms)")
            starts+=("$(field "$line" click_to_music_ms)")
        else
            failed=$((failed + 1))
        fi
        if line=$(SONAVEL_SOUND_PATH=$path "$take" latency 2>/dev/null); then
            delays+=("$(field "$line" mic_to_ear_ms)")
        fi
        if [ "$path" = pipewire ]; then pipewire_stop; else pulse_stop; fi
    done
    echo "$path ($runs fresh servers):"
    summary "take offset (ms)" "${offsets[@]}"
    summary "click to music (ms)" "${starts[@]}"
    summary "mic to ear (ms)" "${delays[@]}"
    ((failed == 0)) || echo "  $failed take(s) lost the music"
    if ((long_seconds > 0)); then
        if [ "$path" = pipewire ]; then pipewire_start >/dev/null || exit 1; else pulse_start >/dev/null || exit 1; fi
        for _ in 1 2; do
            (while :; do :; done) &
            burners+=($!)
        done
        line=$(SONAVEL_SOUND_PATH=$path "$take" long "$long_seconds" 2>/dev/null) || line="failed"
        stop_burners
        if [ "$path" = pipewire ]; then pipewire_stop; else pulse_stop; fi
        echo "  long take, monitoring with the hall on, both cores busy: $line"
    fi
}

measure_path pipewire
measure_path portaudio
