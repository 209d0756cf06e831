#!/usr/bin/env bash
# Cross-builds tarvikctl.exe and its tests for 64-bit Windows with mingw-w64 into
# build/windows, runs the tests under Wine, then drives tarvikctl.exe against the
# simulated reader (the Linux build, on a pseudo-terminal) through Wine's COM mapping.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --windows

root=$PWD
build=$root/build/windows
jobs=$(nproc)

echo "== Windows cross build (mingw-w64)"
cmake -S . -B "$build" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DTARVIK_WERROR=ON \
    -DTARVIK_SUBSYSTEMS="protocol;card;link;sim;logic;cli;app" -DTARVIK_BENCH=OFF \
    -DTARVIK_GTEST_SOURCE_DIR=/usr/src/googletest >/dev/null
cmake --build "$build" -j "$jobs"

# The simulated reader runs natively; the normal build of the test command has it.
sim=$root/build/release/sim/tarvik-sim
if [[ ! -f $root/build/release/CMakeCache.txt ]]; then
    cmake -S . -B build/release -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DTARVIK_WERROR=ON >/dev/null
fi
cmake --build build/release -j "$jobs" --target tarvik-sim

# Wine: a prefix of our own under build/, no display, no add-on installers, quiet.
wine=$(command -v wine64 || true)
[[ -z $wine && -x /usr/lib/wine/wine64 ]] && wine=/usr/lib/wine/wine64
[[ -z $wine ]] && wine=$(command -v wine)
wineserver=$(command -v wineserver)
export WINEPREFIX=$build/wineprefix WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
work=$build/wine-run
rm -rf "$work"
mkdir -p "$work"
log=$work/wine.log
pids=()

cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    timeout 30 "$wineserver" -k >/dev/null 2>&1 || true
}
trap cleanup EXIT

echo "== Wine prefix"
if [[ ! -f $WINEPREFIX/.tarvik-ready ]]; then
    rm -rf "$WINEPREFIX"
    timeout 600 "$wine" wineboot --init >>"$log" 2>&1
    timeout 300 "$wineserver" -w
    touch "$WINEPREFIX/.tarvik-ready"
fi
# One session for every run below, started here so that its background processes hold
# the log open, not the terminal or a test's output file.
timeout 60 "$wineserver" -p >>"$log" 2>&1
timeout 300 "$wine" wineboot >>"$log" 2>&1

# A COM port pair for the serial tests: two pseudo-terminals joined by socat.
socat pty,raw,echo=0,link="$work/pair-a" pty,raw,echo=0,link="$work/pair-b" 2>>"$log" &
pids+=($!)
for _ in $(seq 100); do
    [[ -e $work/pair-a && -e $work/pair-b ]] && break
    sleep 0.1
done
[[ -e $work/pair-a && -e $work/pair-b ]] || { echo "socat made no terminal pair" >&2; exit 1; }
ln -sfn "$(readlink -f "$work/pair-a")" "$WINEPREFIX/dosdevices/com21"
ln -sfn "$(readlink -f "$work/pair-b")" "$WINEPREFIX/dosdevices/com22"

echo "== Windows tests under Wine"
failed=0
while IFS= read -r test; do
    echo "-- ${test#"$build"/}"
    if ! TARVIK_TEST_COM_PAIR=COM21,COM22 timeout -k 10 300 "$wine" "$test" --gtest_brief=1 \
        2>>"$log"; then
        echo "FAILED: ${test#"$build"/} (Wine's messages: $log)" >&2
        failed=1
    fi
done < <(find "$build/tests" -name '*_tests.exe' | sort)
[[ $failed -eq 0 ]]

echo "== tarvikctl.exe against the simulated reader under Wine"
WINE=$wine SIM=$sim TARVIKCTL=$build/cli/tarvikctl.exe WORK=$work LOG=$log \
    tests/windows/tarvikctl_wine_test.sh

echo "== The MSI installer under Wine"
BUILD=$build WINE=$wine WORK=$work LOG=$log scripts/windows-msi.sh
echo "Windows stage passed."
