#!/usr/bin/env bash
# Builds Quorvane and runs its whole test suite inside a fresh network namespace with only the
# loopback interface up, so that no test can reach a real network, and with no serial port
# configured, so that no test can reach a real port (tests that need one make pseudo-terminals).
#
#   tools/run-tests.sh [--sanitize address|thread] [--label LABEL] [--build-dir DIR] [--soak]
#                      [--xvfb]
#
# --xvfb runs the tests on a virtual X server (Xvfb, 1366x768) instead of Qt's offscreen
# platform, one at a time, since windows of tests run side by side would take each other's focus.
# The fault soak (label soak) runs only with --soak or --label soak; QUORVANE_SOAK_UPGRADES and
# QUORVANE_SOAK_SEED set its length and its first seed.
# Missing Debian packages are installed when running as root; otherwise their names are printed.
set -euo pipefail

root_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
sanitize=""
label=""
build_dir=""
soak=0
xvfb=0

while [ $# -gt 0 ]; do
    case "$1" in
        --sanitize) sanitize=${2:?--sanitize needs address or thread}; shift 2 ;;
        --label) label=${2:?--label needs a name}; shift 2 ;;
        --build-dir) build_dir=${2:?--build-dir needs a directory}; shift 2 ;;
        --soak) soak=1; shift ;;
        --xvfb) xvfb=1; shift ;;
        -h|--help) sed -n '2,14p' "${BASH_SOURCE[0]}"; exit 0 ;;
        *) echo "run-tests: unknown option $1" >&2; exit 64 ;;
    esac
done
case "$sanitize" in ""|address|thread) ;; *) echo "run-tests: --sanitize takes address or thread" >&2; exit 64 ;; esac
[ -n "$build_dir" ] || build_dir="$root_dir/build${sanitize:+-$sanitize}"

"$root_dir/tools/install-deps.sh"

jobs=$(nproc 2>/dev/null || echo 2)
# The benchmarks never run in the suite; the plain build keeps them compiling, the sanitizer
# builds leave them out.
bench=ON
[ -z "$sanitize" ] || bench=OFF
cmake -S "$root_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUORVANE_SANITIZE="$sanitize" -DQUORVANE_BUILD_BENCH="$bench"
cmake --build "$build_dir" -j "$jobs"

ctest_jobs=$jobs
[ "$xvfb" -eq 0 ] || ctest_jobs=1
ctest_args=(--test-dir "$build_dir" --output-on-failure --no-tests=error -j "$ctest_jobs")
[ -z "$label" ] || ctest_args+=(-L "$label")
# The soak's tests skip themselves unless QUORVANE_SOAK is 1, so that a plain ctest stays short.
if [ "$soak" -eq 1 ] || [ "$label" = soak ]; then
    export QUORVANE_SOAK=1
else
    ctest_args+=(-LE soak)
fi
# The soak prints its seeds and totals, wanted also when it passes.
[ "$label" != soak ] || ctest_args+=(--verbose)

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

runner=()
if [ "$xvfb" -eq 1 ]; then
    command -v xvfb-run >/dev/null || { echo "run-tests: xvfb-run is missing (apt-get install xvfb xauth)" >&2; exit 1; }
    export QUORVANE_TEST_QPA_PLATFORM=xcb
    runner=(xvfb-run -a -s "-screen 0 1366x768x24")
fi

unshare_flags=(-n)
[ "$(id -u)" -eq 0 ] || unshare_flags=(-r -n)
exec unshare "${unshare_flags[@]}" -- sh -c '
    ip link set lo up || exit 1
    export QUORVANE_PORTS=
    exec "$@"' sh "${runner[@]}" ctest "${ctest_args[@]}"
