#!/usr/bin/env bash
# Builds and runs every test, stage by stage:
#   normal        RelWithDebInfo build with -Werror, every test
#   package       the Debian package made from that build, and its checks
#   windows       tarvik.exe, tarvikctl.exe and their tests cross-built and run under Wine
#                 (with Xvfb for the window), and the MSI installed and removed (build-windows.sh)
#   unprivileged  the link, simulator and tarvikctl tests again as an ordinary user,
#                 where exclusive opens and file permissions behave as for an operator
#   asan          ASan+UBSan build, every test
#   tsan          the link, simulator and tarvikctl tests (the subsystems with threads)
#                 under ThreadSanitizer, each repeated three times
#   fuzz          a bounded run of every libFuzzer target (when clang is present)
# Each stage prints its name; a summary of their times comes at the end.
#
# TARVIK_FUZZ_SECONDS (default 25) bounds each fuzz target's run; TARVIK_TEST_USER
# (default tarvik-test) names the unprivileged user, created when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
export CTEST_OUTPUT_ON_FAILURE=1
export QT_QPA_PLATFORM=offscreen
fuzz_seconds=${TARVIK_FUZZ_SECONDS:-25}
test_user=${TARVIK_TEST_USER:-tarvik-test}

summary=()
stage_name=""
stage_start=0
end_stage() {
    if [[ -n $stage_name ]]; then
        summary+=("$(printf '  %-14s %5d s' "$stage_name" $((SECONDS - stage_start)))")
    fi
}
stage() {
    end_stage
    stage_name=$1
    stage_start=$SECONDS
    echo
    echo "== stage: $1 -- $2"
}

configure() { cmake -S . -B "$1" -G Ninja -Wno-dev "${@:2}" >/dev/null; }

# Runs ctest on a build tree as the unprivileged user. As root the user is created
# when missing: a system account with no home, no login and no groups. Pseudo-terminals
# are open to everyone, while the machine's serial ports and hidraw devices are not.
ctest_unprivileged() {
    local tree=$1
    shift
    if [[ $(id -u) -ne 0 ]]; then
        echo "(already running as $(id -un))"
        ctest --test-dir "$tree" "$@"
        return
    fi
    if ! id -u "$test_user" >/dev/null 2>&1; then
        useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin \
            "$test_user"
        echo "(created user $test_user)"
    fi
    # The user needs to reach the tree (search permission on every directory above it)
    # and read it; it writes only ctest's log. The test lists are brought up to date
    # here first, as they are written into the tree.
    local abs path dirs=()
    abs=$(cd "$tree" && pwd)
    path=$abs
    while [[ $path != / ]]; do
        dirs=("$path" "${dirs[@]}")
        path=$(dirname "$path")
    done
    for path in "${dirs[@]}"; do
        if ! runuser -u "$test_user" -- test -x "$path"; then
            chmod o+x "$path"
            echo "(search permission for others on $path)"
        fi
    done
    chmod -R o+rX "$abs"
    ctest --test-dir "$abs" -N "$@" >/dev/null
    mkdir -p "$abs/Testing/Temporary"
    chown -R "$test_user" "$abs/Testing"
    runuser -u "$test_user" -- env HOME=/tmp CTEST_OUTPUT_ON_FAILURE=1 \
        ctest --test-dir "$abs" "$@"
}

stage normal "RelWithDebInfo build, all tests"
configure build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVIK_WERROR=ON
cmake --build build/release -j "$jobs"
ctest --test-dir build/release -j "$jobs" --timeout 300

stage package "Debian package from the normal build, and its checks"
scripts/check-package.sh build/release

stage windows "tarvik.exe and tarvikctl.exe cross-built with mingw-w64, their tests, end-to-end runs and the MSI under Wine"
scripts/build-windows.sh

stage unprivileged "link, simulator and tarvikctl tests as user $test_user"
ctest_unprivileged build/release -L '^(link|sim|cli)' -j "$jobs" --timeout 300

stage asan "ASan+UBSan build, all tests"
configure build/asan -DCMAKE_BUILD_TYPE=Debug -DTARVIK_SANITIZE=address -DTARVIK_BENCH=OFF
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0" \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build/asan -j "$jobs" --timeout 300

stage tsan "TSan build, link, simulator and tarvikctl tests repeated three times"
configure build/tsan -DCMAKE_BUILD_TYPE=Debug -DTARVIK_SANITIZE=thread -DTARVIK_APP=OFF \
    -DTARVIK_BENCH=OFF
cmake --build build/tsan -j "$jobs"
# The subsystems with threads of their own: the links, the simulated reader's fronts
# and tarvikctl over both.
for dir in link sim cli; do
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
        ctest --test-dir "build/tsan/tests/$dir" -j "$jobs" --timeout 300 --repeat until-fail:3
done

fuzz_counts=()
if command -v clang++ >/dev/null; then
    stage fuzz "every fuzz target for ${fuzz_seconds} s"
    configure build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
        -DTARVIK_FUZZ=ON -DTARVIK_APP=OFF -DTARVIK_BENCH=OFF -DBUILD_TESTING=OFF
    targets=()
    # Listed once: grep -q leaving a pipe early would end ninja with SIGPIPE, and under
    # pipefail a target would then be skipped without a word.
    all_targets=$(ninja -C build/fuzz -t targets all)
    for source in fuzz/fuzz_*.cpp; do
        name=$(basename "$source" .cpp)
        if grep -q "^$name:" <<<"$all_targets"; then
            targets+=("$name")
        fi
    done
    cmake --build build/fuzz -j "$jobs" --target "${targets[@]}"
    for target in "${targets[@]}"; do
        name=${target#fuzz_}
        corpus=build/fuzz/corpus/$name
        mkdir -p "$corpus"
        cp -n fuzz/corpus/"$name"/* "$corpus"/ 2>/dev/null || true
        echo "-- $target"
        log=build/fuzz/$target.log
        if ! build/fuzz/fuzz/"$target" -max_total_time="$fuzz_seconds" -print_final_stats=1 \
            -artifact_prefix=build/fuzz/"$target"- "$corpus" >"$log" 2>&1; then
            tail -n 40 "$log"
            echo "$target found a fault; the input is kept as build/fuzz/$target-*"
            exit 1
        fi
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
        echo "$target: $runs executions in ${fuzz_seconds} s, no fault"
        fuzz_counts+=("$(printf '  %-20s %10s executions' "$target" "$runs")")
    done
fi
end_stage

echo
echo "== summary"
printf '%s\n' "${summary[@]}"
if [[ ${#fuzz_counts[@]} -gt 0 ]]; then
    printf '%s\n' "${fuzz_counts[@]}"
fi
echo "All test stages passed."
