#!/usr/bin/env bash
# Peak memory of `tarvikctl watch` while tarvik-sim floods it with card text and
# nothing reads tarvikctl's output (a stalled pipe), then the same with the output
# going to /dev/null. Prints the peak resident set (VmHWM) of each run.
#
#   bench/watch_flood_rss.sh [BUILD_DIR] [SECONDS]
set -euo pipefail

build=${1:-build/release}
seconds=${2:-10}
tool="$build/cli/tarvikctl"
sim="$build/sim/tarvik-sim"
[[ -x $tool && -x $sim ]] || { echo "build tarvikctl and tarvik-sim in $build first" >&2; exit 2; }

work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# One run: $1 names where tarvikctl's output goes ("stalled" or "devnull").
run() {
    mkfifo "$work/sim_in" "$work/out"
    "$sim" <"$work/sim_in" >"$work/sim_out" 2>/dev/null &
    local sim_pid=$!
    pids+=("$sim_pid")
    exec 4>"$work/sim_in"
    for _ in $(seq 100); do [[ -s $work/sim_out ]] && break; sleep 0.05; done
    local port
    port=$(head -n 1 "$work/sim_out")

    if [[ $1 == stalled ]]; then
        exec 5<>"$work/out"  # held open, never read
        "$tool" --port "$port" watch >"$work/out" 2>"$work/err" &
    else
        "$tool" --port "$port" watch >/dev/null 2>"$work/err" &
    fi
    local tool_pid=$!
    pids+=("$tool_pid")
    sleep 1  # connected
    echo "flood $seconds" >&4
    local peak=0
    for _ in $(seq $((seconds * 10))); do
        local hwm
        hwm=$(awk '/VmHWM/ {print $2}' "/proc/$tool_pid/status" 2>/dev/null || echo 0)
        ((hwm > peak)) && peak=$hwm
        sleep 0.1
    done
    if [[ $1 == stalled ]]; then
        cat "$work/out" >/dev/null &  # the reader comes back: the loss is reported
        pids+=("$!")
        sleep 1
    fi
    kill -TERM "$tool_pid" 2>/dev/null || true
    exec 5>&- 2>/dev/null || true
    wait "$tool_pid" 2>/dev/null || true
    echo quit >&4
    exec 4>&-
    wait "$sim_pid" 2>/dev/null || true
    local dropped
    dropped=$(grep -c "dropped" "$work/err" || true)
    printf '%-8s peak RSS %6d KiB  (%s loss reports on stderr)\n' "$1" "$peak" "$dropped"
    rm -f "$work/sim_in" "$work/out" "$work/sim_out" "$work/err"
}

run stalled
run devnull
