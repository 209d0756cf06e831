#!/usr/bin/env bash
# Builds and runs every test: a normal build, an ASan+UBSan build, a TSan run of
# the threaded link code, and a short fuzzing run when clang is present.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
export CTEST_OUTPUT_ON_FAILURE=1
export QT_QPA_PLATFORM=offscreen

configure() { cmake -S . -B "$1" -G Ninja -Wno-dev "${@:2}" >/dev/null; }

echo "== normal build"
configure build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVIK_WERROR=ON
cmake --build build/release -j "$jobs"
ctest --test-dir build/release -j "$jobs" --timeout 300
scripts/check-package.sh build/release
scripts/build-windows.sh  # tarvikctl.exe cross-built with mingw-w64, tested under Wine

echo "== ASan+UBSan build"
configure build/asan -DCMAKE_BUILD_TYPE=Debug -DTARVIK_SANITIZE=address -DTARVIK_BENCH=OFF
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0" \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build/asan -j "$jobs" --timeout 600

echo "== TSan build (threaded code)"
configure build/tsan -DCMAKE_BUILD_TYPE=Debug -DTARVIK_SANITIZE=thread -DTARVIK_APP=OFF \
    -DTARVIK_BENCH=OFF
cmake --build build/tsan -j "$jobs"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --test-dir build/tsan -L tsan -j "$jobs" --timeout 600

if command -v clang++ >/dev/null; then
    echo "== fuzzing (bounded)"
    configure build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
        -DTARVIK_FUZZ=ON "-DTARVIK_SUBSYSTEMS=protocol;card" -DTARVIK_BENCH=OFF -DBUILD_TESTING=OFF
    cmake --build build/fuzz -j "$jobs" --target fuzz_parser
    mkdir -p build/fuzz/corpus
    cp -n fuzz/corpus/* build/fuzz/corpus/ 2>/dev/null || true
    build/fuzz/fuzz/fuzz_parser -max_total_time=30 -print_final_stats=1 \
        build/fuzz/corpus 2>&1 | tail -n 5
    cmake --build build/fuzz -j "$jobs" --target fuzz_card
    mkdir -p build/fuzz/card_corpus
    cp -n fuzz/card_corpus/* build/fuzz/card_corpus/ 2>/dev/null || true
    build/fuzz/fuzz/fuzz_card -max_total_time=20 -print_final_stats=1 \
        build/fuzz/card_corpus 2>&1 | tail -n 5
fi
echo "All test stages passed."
