#!/usr/bin/env bash
# Pictures the windows for the documentation, written as PNG files to docs/: the screenshot
# program (gui_screenshots) and each GUI test listed below, which saves a picture of its window
# when QUORVANE_SCREENSHOT_DIR is set. They run on a virtual X display (Xvfb, Qt's xcb
# platform) inside a fresh network namespace with only lo up and no serial port configured.
# The wizard's three pages come from its GUI test's whole road.
#
#   tools/screenshots.sh [--build-dir DIR]
#
# Needs xvfb-run (Debian packages xvfb and xauth).
set -euo pipefail

root_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir="$root_dir/build"
while [ $# -gt 0 ]; do
    case "$1" in
        --build-dir) build_dir=${2:?--build-dir needs a directory}; shift 2 ;;
        -h|--help) sed -n '2,10p' "${BASH_SOURCE[0]}"; exit 0 ;;
        *) echo "screenshots: unknown option $1" >&2; exit 64 ;;
    esac
done
command -v xvfb-run >/dev/null || { echo "screenshots: xvfb-run is missing (apt-get install xvfb xauth)" >&2; exit 1; }

# Test executable and the test that saves the picture, one per line.
shots=(
    "gui_AdvancedUpgradeDlgTest AdvancedUpgradeDlgTest.AManualPairingUpgradesExactlyThePairedModules"
    "gui_LauncherDlgTest LauncherDlgTest.MakingItEmptiesTheLogAndListsTheSitesInFileOrder"
    "gui_CUpgradeWizardDlgTest CUpgradeWizardDlgTest.WholeRoadThroughItsPages"
)

jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -le 8 ] || jobs=8
cmake -S "$root_dir" -B "$build_dir" -G Ninja >/dev/null
cmake --build "$build_dir" -j "$jobs"
mkdir -p "$root_dir/docs"

unshare_flags=(-n)
[ "$(id -u)" -eq 0 ] || unshare_flags=(-r -n)
# Runs one program with its arguments on the virtual display.
shoot() {
    unshare "${unshare_flags[@]}" -- sh -c '
        ip link set lo up || exit 1
        export QUORVANE_PORTS= QT_QPA_PLATFORM=xcb QUORVANE_SCREENSHOT_DIR="$1"
        shift
        exec xvfb-run -a -s "-screen 0 1400x900x24" "$@"' sh "$root_dir/docs" "$@"
}
shoot "$build_dir/tests/gui_screenshots"
for shot in "${shots[@]}"; do
    read -r binary filter <<<"$shot"
    shoot "$build_dir/tests/$binary" --gtest_filter="$filter"
done
echo "screenshots: written to $root_dir/docs"
