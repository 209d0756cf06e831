#!/usr/bin/env bash
# Builds the program and starts the window. With no reader attached it starts
# the built-in simulated reader so the tool can be tried at once.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build/release -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Only the programs: the tests and benchmarks are scripts/test.sh's business.
cmake --build build/release -j "$(nproc)" --target tarvik tarvik-sim tarvikctl

args=("$@")
if [[ ${#args[@]} -eq 0 ]]; then
    # The reader is looked for the way the window looks for it.
    readers=$(build/release/cli/tarvikctl list --json 2>/dev/null || true)
    [[ $readers == *'"supported": true'* ]] || args=(--simulate)
fi
launcher=()
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    echo "No display found: starting the window under Xvfb (xvfb-run)." >&2
    launcher=(xvfb-run -a)
fi
exec "${launcher[@]}" build/release/app/tarvik "${args[@]}"
