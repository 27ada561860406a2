#!/usr/bin/env bash
# Takes on freshly started sound servers, made and measured through the studio's own code path.
#
# Usage: bench/sync_check.sh BUILD_DIR [RUNS] [LONG_TAKE_MINUTES] [STALL_MS]
#   RUNS (default 20): each starts a new PulseAudio server (a null sink whose monitor is the
#   microphone) and a new studio, and makes one 4-second take along a clip (bench/sync_take):
#   the voice row records while the music row plays, the mix row mixes. The clip's marks are
#   then looked for in the voice of the mix. Prints each take's offset from the music (its worst
#   mark), their median and worst, how long after the click each first take began, and what the
#   stream reported (underruns, overruns), and how often the take's music, listened for every two
#   seconds, was heard back (a take in doubt says why).
#   LONG_TAKE_MINUTES (default 10, 0 to skip): then one take that long, the music along, marks
#   every 30 s.
#   STALL_MS (default 0): the sound server is stopped for that long 1.2 s into each short take,
#   as a busy computer starves it; the stream then often slips, and the take must be mended.
#   BUILD_DIR is configured with the benchmarks on if it is not (RelWithDebInfo when new).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: bench/sync_check.sh BUILD_DIR [RUNS] [LONG_TAKE_MINUTES] [STALL_MS]}
runs=${2:-20}
long_minutes=${3:-10}
stall_ms=${4:-0}

source "$repo/bench/bench_lib.sh"
bench_build "$repo" "$build" sync_take
take=$build/bench/sync_take

source "$repo/scripts/pulse-session.sh"
trap pulse_stop EXIT

echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "Build: $(grep '^CMAKE_BUILD_TYPE:' "$build/CMakeCache.txt" | cut -d= -f2)"
[ "$stall_ms" -gt 0 ] && echo "The sound server is stopped for $stall_ms ms 1.2 s into each take"

results=$(mktemp)
trap 'pulse_stop; rm -f "$results"' EXIT

# field NAME LINE: the value of NAME=... in a RESULT line
field() { sed -E "s/.* $1=([^ ]+).*/\1/" <<<" $2"; }

printf '%4s %10s %10s %9s %9s %12s %9s %9s %13s %s\n' run start_ms worst_ms corr ready_ms first_sample kept_ms underruns music_checks lined_up_by
for run in $(seq 1 "$runs"); do
    pulse_start >/dev/null || { echo "run $run: the sound server did not start" >&2; exit 1; }
    output=$("$take" 4 3 "$stall_ms" 2>/dev/null || true)
    line=$(grep '^RESULT' <<<"$output" || true)
    pulse_stop
    if [ -z "$line" ]; then
        echo "run $run: no take" >&2
        echo "fail" >>"$results"
        continue
    fi
    printf '%4d %10s %10s %9s %9s %9s ms %9s %9s %8s of %s %s%s%s\n' "$run" "$(field start_offset_ms "$line")" \
        "$(field worst_offset_ms "$line")" "$(field lowest_correlation "$line")" "$(field ready_ms "$line")" \
        "$(field first_sample_ms "$line")" "$(field kept_ms "$line")" \
        "$(( $(field underruns "$line") + $(field overruns "$line") ))" "$(field music_heard "$line")" \
        "$(field music_checks "$line")" "$(field source "$line")" \
        "$([ "$(field confident "$line")" = 1 ] || echo ' (in doubt)')" \
        "$([ "$(field music_steps_mended "$line")" = 0 ] || echo " (music moved, $(field music_steps_mended "$line") mended)")"
    [ "$(field confident "$line")" = 1 ] || grep 'doubt:' <<<"$output" | sed 's/.*doubt: /      doubt: /'
    echo "$line" >>"$results"
done

echo
failed=$(grep -c '^fail' "$results" || true)
grep '^RESULT' "$results" | while read -r line; do
    echo "$(field start_offset_ms "$line") $(field worst_offset_ms "$line") $(field confident "$line")" \
        "$(field first_sample_ms "$line") $(field underruns "$line") $(field overruns "$line")" \
        "$(field music_steps_mended "$line")"
done | awk -v failed="$failed" '
    function abs(x) { return x < 0 ? -x : x }
    function sort(a, n,    i, j, v) { for (i = 2; i <= n; i++) { v = a[i]; j = i - 1; while (j > 0 && a[j] > v) { a[j + 1] = a[j]; j-- } a[j + 1] = v } }
    function median(a, n) { return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
    {
        start[NR] = abs($1); first[NR] = $4; dry += $5 + $6; if ($7 > 0) mended++
        if (abs($1) > worstStart) worstStart = abs($1)
        if ($3 == 1) { sure++; whole[sure] = abs($2); if (abs($2) > worstSure) worstSure = abs($2) }
        else { doubtful++; if (abs($2) > worstDoubt) worstDoubt = abs($2) }
    }
    END {
        n = NR
        if (n == 0) { print "no take was measured"; exit 1 }
        sort(start, n); sort(first, n); sort(whole, sure)
        printf "%d takes on fresh servers (%d failed to run)\n", n, failed
        printf "where each take starts against the music: median %.2f ms, worst %.2f ms\n", median(start, n), worstStart
        if (sure > 0) printf "%d takes passed as lined up: offset over the whole take median %.2f ms, worst %.2f ms\n", sure, median(whole, sure), worstSure
        if (doubtful > 0) printf "%d takes said they are in doubt (the stream broke during them): worst %.2f ms\n", doubtful, worstDoubt
        printf "first take began after the click: median %d ms, longest %d ms\n", median(first, n), first[n]
        printf "stream under/overruns over all takes: %d\n", dry
        printf "takes whose music moved mid-take and were put back in line: %d\n", mended
    }'

if [ "$long_minutes" -gt 0 ]; then
    echo
    echo "A take of $long_minutes minutes with the music along (marks every 30 s), on a fresh server:"
    pulse_start >/dev/null || { echo "the sound server did not start" >&2; exit 1; }
    "$take" $((long_minutes * 60)) 30 2>/dev/null | grep -E '^  |^RESULT'
    pulse_stop
fi
