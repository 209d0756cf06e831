#!/usr/bin/env bash
# Builds the MSI (target tarvik_msi) and the same programs packaged one version on,
# then installs, upgrades and uninstalls them under Wine. Run by
# scripts/build-windows.sh, which sets BUILD, WINE, WORK and LOG and the Wine
# prefix and keeps a wineserver running.
set -euo pipefail
: "${BUILD:?}" "${WINE:?}" "${WORK:?}" "${LOG:?}" "${WINEPREFIX:?}"
cd "$(dirname "$0")/.."

command -v wixl >/dev/null || { echo "wixl is missing (scripts/setup.sh --windows)" >&2; exit 1; }
inputs=$BUILD/packaging/windows/msi-inputs.cmake
if [[ ! -f $inputs ]]; then
    echo "This build has no window: no MSI."
    exit 0
fi
cmake --build "$BUILD" --target tarvik_msi

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD/CMakeCache.txt")
IFS=. read -r major minor patch <<<"$version"
next_version=$major.$minor.$((patch + 1))
msi=$BUILD/package/tarvik-$version-x64.msi
next_msi=$WORK/msi-next/tarvik-$next_version-x64.msi
mkdir -p "$(dirname "$next_msi")"
cmake -DVERSION="$next_version" -DINPUTS="$inputs" -DOUTPUT="$next_msi" \
    -P packaging/windows/msi.cmake

MSI=$msi VERSION=$version NEXT_MSI=$next_msi NEXT_VERSION=$next_version \
    tests/windows/msi_wine_test.sh
