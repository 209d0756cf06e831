#!/usr/bin/env bash
# Start-up of the Windows window under Wine: the time from starting tarvik.exe to
# its dialog mapped on the X display, beside an empty dialog program built the same
# way (bench/win), and the size of both .exe files. Not a test: it prints figures.
#
#   bench/windows-startup.sh [build dir, default build/windows] [runs, default 10]
#
# Needs the Windows build (scripts/build-windows.sh); runs under its own Xvfb when
# there is no display. Wine and its server are started once and kept, so the
# figures are the programs' own start-up, not Wine's.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/windows}")
runs=${2:-10}

if [[ -z ${DISPLAY:-} ]]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$build" "$runs"
fi

# The window's file as the build made it (the MSI's inputs name it).
window=${TARVIK_EXE:-$(sed -n 's/^set(TARVIK_MSI_WINDOW "\(.*\)")$/\1/p' \
    "$build/packaging/windows/msi-inputs.cmake" 2>/dev/null || true)}
empty=$build/bench/win/empty_dialog.exe
[[ -f $window ]] || { echo "no tarvik.exe in $build: run scripts/build-windows.sh" >&2; exit 1; }
cmake --build "$build" --target empty_dialog >/dev/null

wine=$(command -v wine64 || true)
[[ -z $wine && -x /usr/lib/wine/wine64 ]] && wine=/usr/lib/wine/wine64
[[ -z $wine ]] && wine=$(command -v wine)
export WINEPREFIX=${WINEPREFIX:-$build/wineprefix} WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
if [[ ! -f $WINEPREFIX/.tarvik-ready ]]; then
    timeout 600 "$wine" wineboot --init >/dev/null 2>&1
    timeout 300 wineserver -w
    touch "$WINEPREFIX/.tarvik-ready"
fi
stripped=$(mktemp --suffix=.exe)
own_server=0
cleanup() {
    rm -f "$stripped"
    if [[ $own_server -eq 1 ]]; then
        timeout 30 wineserver -k >/dev/null 2>&1 || true
    fi
}
trap cleanup EXIT
# A server already running for this prefix is used as it is, and left running.
timeout 60 wineserver -p >/dev/null 2>&1 && own_server=1
timeout 300 "$wine" wineboot >/dev/null 2>&1 || { echo "wineboot failed" >&2; exit 1; }

now_ms() {
    echo $(($(date +%s%N) / 1000000))
}
# The X window of a viewable top-level window with the given title, if there is one.
viewable_window() {
    local id
    id=$(xwininfo -root -tree 2>/dev/null | awk -v t="\"$1\"" 'index($0, t) { print $1; exit }')
    [[ -n $id ]] && xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && echo "$id"
    return 0
}
# Milliseconds from the start of a program to its viewable window with the given
# title; the program is ended afterwards, and its window gone before the next run.
startup_ms() {
    local exe=$1 title=$2 start pid id="" elapsed
    start=$(now_ms)
    "$wine" "$exe" >/dev/null 2>&1 &
    pid=$!
    while [[ -z $id ]] && (($(now_ms) - start < 30000)); do
        id=$(viewable_window "$title")
        [[ -n $id ]] || sleep 0.005
    done
    elapsed=$(($(now_ms) - start))
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    [[ -n $id ]] || { echo "$exe showed no window '$title' within 30 s" >&2; return 1; }
    while [[ -n $(viewable_window "$title") ]]; do
        sleep 0.05
    done
    echo "$elapsed"
}
# min, median and max of the arguments
summary() {
    printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END {
        printf "min %d  median %d  max %d ms", v[1], v[int((NR + 1) / 2)], v[NR] }'
}

measure() {
    local name=$1 exe=$2 title=$3 first times=() i
    first=$(startup_ms "$exe" "$title")
    for ((i = 0; i < runs; i++)); do
        times+=("$(startup_ms "$exe" "$title")")
    done
    x86_64-w64-mingw32-strip -o "$stripped" "$exe"
    printf '%-16s first run %5d ms; then %d runs: %s\n' "$name" "$first" "$runs" \
        "$(summary "${times[@]}")"
    printf '%-16s file: %d bytes as built, %d bytes stripped\n' "" \
        "$(stat -c %s "$exe")" "$(stat -c %s "$stripped")"
}

echo "Start-up to the mapped dialog under Wine ($("$wine" --version)), Xvfb display $DISPLAY"
echo "(the MSI ships the programs stripped)"
measure tarvik.exe "$window" "${TARVIK_TITLE:-Tarvik V1.06}"
measure empty_dialog.exe "$empty" "Empty dialog"
