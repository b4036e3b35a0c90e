#!/usr/bin/env bash
# Pictures the dialogs for the documentation, at 100 % and at 150 %: builds the screenshot
# program and runs it under a virtual X server (Xvfb) against the device simulator, inside a
# network namespace of its own with no serial port but the simulator's, and writes the PNG files
# to docs/. The wizard's three pages come from its GUI test's whole road, which saves each page
# when asked to, and the launcher's picture from its GUI test.
#
#   tools/screenshots.sh [--build-dir DIR]      (JOBS=n limits the build's parallel jobs)
#
# Needs xvfb-run (Debian packages xvfb and xauth).
set -euo pipefail

root_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir="$root_dir/build"
while [ $# -gt 0 ]; do
    case "$1" in
        --build-dir) build_dir=${2:?--build-dir needs a directory}; shift 2 ;;
        -h|--help) sed -n '2,9p' "${BASH_SOURCE[0]}"; exit 0 ;;
        *) echo "screenshots: unknown option $1" >&2; exit 64 ;;
    esac
done
command -v xvfb-run >/dev/null || { echo "screenshots: xvfb-run is missing (apt-get install xvfb xauth)" >&2; exit 1; }

cmake -S "$root_dir" -B "$build_dir" -G Ninja >/dev/null
cmake --build "$build_dir" -j "${JOBS:-$(nproc 2>/dev/null || echo 2)}" --target gui_screenshots \
    gui_CUpgradeWizardDlgTest gui_LauncherDlgTest
mkdir -p "$root_dir/docs"

# Every picture at 100 % (docs/NAME.png) and at 150 % (docs/NAME-150.png), on a 1920x1080
# screen.
unshare_flags=(-n)
[ "$(id -u)" -eq 0 ] || unshare_flags=(-r -n)
scaled=$(mktemp -d)
trap 'rm -rf "$scaled"' EXIT
for scale in 1 1.5; do
    out="$root_dir/docs"
    [ "$scale" = 1 ] || out="$scaled"
    unshare "${unshare_flags[@]}" -- sh -c '
        ip link set lo up || exit 1
        export QUORVANE_PORTS= QUORVANE_SCREENSHOT_DIR="$2" QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="$6"
        exec xvfb-run -a -s "-screen 0 1920x1080x24" sh -c "\"\$1\" && \"\$2\" --gtest_filter=\"*WholeRoadThroughItsPages\" && \"\$3\" --gtest_filter=\"*MakingItEmptiesTheLog*\"" sh "$1" "$3" "$4"' sh \
        "$build_dir/tests/gui_screenshots" "$out" "$build_dir/tests/gui_CUpgradeWizardDlgTest" \
        "$build_dir/tests/gui_LauncherDlgTest" unused "$scale"
done
for picture in "$scaled"/*.png; do
    name=$(basename "$picture" .png)
    mv "$picture" "$root_dir/docs/$name-150.png"
done
