#!/usr/bin/env bash
# Pictures of the upgrade wizard's three pages, for the README: the wizard's GUI test drives
# the window against the simulator on a pseudo-terminal under a virtual X server (xvfb-run) and
# saves each page into docs/.
#
#   tools/screenshots.sh [--build-dir DIR]
#
# Needs xvfb-run (Debian package xvfb); builds the test first.
set -euo pipefail

root_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir="$root_dir/build"
while [ $# -gt 0 ]; do
    case "$1" in
        --build-dir) build_dir=${2:?--build-dir needs a directory}; shift 2 ;;
        -h|--help) sed -n '2,8p' "${BASH_SOURCE[0]}"; exit 0 ;;
        *) echo "screenshots: unknown option $1" >&2; exit 64 ;;
    esac
done
command -v xvfb-run >/dev/null || { echo "screenshots: xvfb-run is missing (apt-get install xvfb)" >&2; exit 1; }

generator=()
[ -f "$build_dir/CMakeCache.txt" ] || generator=(-G Ninja)
cmake -S "$root_dir" -B "$build_dir" "${generator[@]}" >/dev/null
cmake --build "$build_dir" --target gui_CUpgradeWizardDlgTest -j "$(nproc 2>/dev/null || echo 2)"

mkdir -p "$root_dir/docs"
unshare_flags=(-n)
[ "$(id -u)" -eq 0 ] || unshare_flags=(-r -n)
# The test's device is a simulator on a pseudo-terminal of its own; the namespace keeps every
# datagram on lo. No real serial port is listed.
unshare "${unshare_flags[@]}" -- sh -c 'ip link set lo up && exec "$@"' screenshots \
    env QUORVANE_PORTS= QT_QPA_PLATFORM=xcb QUORVANE_SCREENSHOT_DIR="$root_dir/docs" \
    xvfb-run -a -s "-screen 0 1024x768x24" \
    "$build_dir/tests/gui_CUpgradeWizardDlgTest" --gtest_filter='*WholeRoadThroughItsPages'
ls -1 "$root_dir"/docs/wizard-*.png
