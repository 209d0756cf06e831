#!/usr/bin/env bash
# Builds a release and the Debian package of it (CPack). Prints the package's
# path as the last line of its output.
#
#   scripts/package.sh             builds build/package, then the package
#   scripts/package.sh BUILD_DIR   packs an existing release build instead,
#                                  e.g. build/release of scripts/test.sh
#
# Install the result with: sudo apt install ./build/package/package/tarvik_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

if [[ $# -gt 0 ]]; then
    build=$1
else
    build=build/package
    cmake -S . -B "$build" -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DTARVIK_WERROR=ON -DBUILD_TESTING=OFF -DTARVIK_BENCH=OFF >/dev/null
fi

cache="$build/CMakeCache.txt"
if [[ ! -f "$build/CPackConfig.cmake" ]] || grep -q '^TARVIK_APP:BOOL=OFF$' "$cache"; then
    echo "package.sh: $build is not a configured build of all three programs" >&2
    exit 2
fi
# A debug or sanitizer build must never end up in a package.
if ! grep -Eq '^CMAKE_BUILD_TYPE:[A-Z]+=(Release|RelWithDebInfo|MinSizeRel)$' "$cache" ||
    grep -Eq '^TARVIK_(SANITIZE:[A-Z]+=.+|FUZZ:[A-Z]+=ON)$' "$cache"; then
    echo "package.sh: $build is not a plain release build" >&2
    exit 2
fi

# Build output goes to stderr: stdout carries only the package path.
cmake --build "$build" -j "$(nproc)" >&2
rm -f "$build"/package/*.deb
if ! (cd "$build" && cpack -G DEB) >"$build/cpack.log" 2>&1; then
    cat "$build/cpack.log" >&2
    exit 1
fi
debs=("$build"/package/*.deb)
[[ ${#debs[@]} -eq 1 && -f "${debs[0]}" ]] || { echo "package.sh: no package made" >&2; exit 1; }
echo "${debs[0]}"
