#!/usr/bin/env bash
# Takes the screenshots in docs/: each GUI test listed below drives a window against the
# simulator and saves a picture of it when QUORVANE_SCREENSHOT_DIR is set. They run on a virtual
# X display (Xvfb, Qt's xcb platform) inside a fresh network namespace with only lo up and no
# serial port configured, as the test suite does.
#
#   tools/screenshots.sh [--build-dir DIR]
set -euo pipefail

root_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir="$root_dir/build"
while [ $# -gt 0 ]; do
    case "$1" in
        --build-dir) build_dir=${2:?--build-dir needs a directory}; shift 2 ;;
        -h|--help) sed -n '2,7p' "${BASH_SOURCE[0]}"; exit 0 ;;
        *) echo "screenshots: unknown option $1" >&2; exit 64 ;;
    esac
done

# Test executable and the test that saves the picture, one per line.
shots=(
    "gui_AdvancedUpgradeDlgTest AdvancedUpgradeDlgTest.AManualPairingUpgradesExactlyThePairedModules"
)

"$root_dir/tools/install-deps.sh"
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -le 8 ] || jobs=8
cmake -S "$root_dir" -B "$build_dir" -G Ninja
cmake --build "$build_dir" -j "$jobs"
mkdir -p "$root_dir/docs"

unshare_flags=(-n)
[ "$(id -u)" -eq 0 ] || unshare_flags=(-r -n)
for shot in "${shots[@]}"; do
    read -r binary filter <<<"$shot"
    unshare "${unshare_flags[@]}" -- sh -c '
        ip link set lo up || exit 1
        export QUORVANE_PORTS= QT_QPA_PLATFORM=xcb QUORVANE_SCREENSHOT_DIR="$1"
        exec xvfb-run -a -s "-screen 0 1400x900x24" "$2" --gtest_filter="$3"' \
        sh "$root_dir/docs" "$build_dir/tests/$binary" "$filter"
done
echo "screenshots: written to $root_dir/docs"
