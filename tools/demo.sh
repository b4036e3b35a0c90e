#!/usr/bin/env bash
# The demo: a whole firmware upgrade of a simulated device, end to end.
#
#   tools/demo.sh [--build-dir DIR] [--keep]
#
# Installs what is missing (tools/install-deps.sh), builds quorvane-cli and quorvane-devsim,
# and then, inside a network namespace of its own with only lo up:
#   1. starts quorvane-devsim on a new pseudo-terminal, playing the rack of
#      res/samples/demo-device.sim (a master module and three more, two of the same kind);
#   2. has it write one upgrade file per kind of module, and writes a worksheet that names
#      them and the serial port COM1 at 115200 baud;
#   3. runs `quorvane-cli run demo.uws --yes` with COM1 mapped to the simulator's terminal
#      (QUORVANE_PORTS): Load & Test, the serial port detection, the device search, automatic
#      pairing and the upgrade of every module;
#   4. stops the simulator, which gives its verdict on the image each module received.
# --keep leaves the scratch directory (files, worksheet, log, simulator trace) and names it.
# Exit status: that of quorvane-cli run, or the simulator's 3 when an image is wrong.
set -euo pipefail

root_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir="$root_dir/build"
keep=0
while [ $# -gt 0 ]; do
    case "$1" in
        --build-dir) build_dir=${2:?--build-dir needs a directory}; shift 2 ;;
        --keep) keep=1; shift ;;
        -h|--help) sed -n '2,17p' "${BASH_SOURCE[0]}"; exit 0 ;;
        *) echo "demo: unknown option $1" >&2; exit 64 ;;
    esac
done

say() { printf '\n== %s\n' "$*"; }

"$root_dir/tools/install-deps.sh"

say "Building quorvane-cli and quorvane-devsim in $build_dir"
generator=()
[ -f "$build_dir/CMakeCache.txt" ] || generator=(-G Ninja)
cmake -S "$root_dir" -B "$build_dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" --target quorvane-cli quorvane-devsim -j "$(nproc 2>/dev/null || echo 2)"
cli="$build_dir/src/quorvane-cli"
devsim="$build_dir/sim/quorvane-devsim"
device="$root_dir/res/samples/demo-device.sim"

work=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-demo.XXXXXX")
if [ "$keep" -eq 0 ]; then
    trap 'rm -rf "$work"' EXIT
fi

say "The simulated device ($device)"
awk -F= '
    /^name=/ { printf "    device \"%s\"\n", $2 }
    /^\[module\]/ { if (mid != "") show(); mid = "?" }
    /^mid=/ { mid = $2 } /^model=/ { model = $2 } /^hardware=/ { hw = $2 } /^version=/ { ver = $2 }
    function show() { printf "    module %-4s %s (%s), firmware %s\n", mid, model, hw, ver }
    END { if (mid != "") show() }' "$device"

say "Upgrade files written by the simulator, one per kind of module"
mapfile -t files < <("$devsim" --config "$device" --make-ufd "$work" --ufd-code 4096)
{
    echo "Port Setting=COM1"
    echo "Baud Rate=115.2K"
    for f in "${files[@]}"; do
        echo "Data File=$(basename "$f")"
    done
} >"$work/demo.uws"
for f in "${files[@]}"; do
    printf '    %s (%s bytes)\n' "$(basename "$f")" "$(stat -c %s "$f")"
done
say "The worksheet demo.uws"
sed 's/^/    /' "$work/demo.uws"

expect=()
for f in "${files[@]}"; do
    expect+=(--expect "$f")
done

unshare_flags=(-n)
[ "$(id -u)" -eq 0 ] || unshare_flags=(-r -n)
# Inside the namespace: the simulator in the background, the tool in the foreground. The
# simulator prints its terminal's path first and its verdicts when it is stopped.
set +e
unshare "${unshare_flags[@]}" -- bash -c '
    set -u
    work=$1 cli=$2 devsim=$3 device=$4; shift 4
    ip link set lo up || exit 1
    "$devsim" --config "$device" --print-path --log "$work/devsim-trace.txt" "$@" \
        >"$work/devsim.out" 2>"$work/devsim.err" &
    sim=$!
    pty=""
    for _ in $(seq 1 100); do
        pty=$(head -n 1 "$work/devsim.out" 2>/dev/null)
        [ -n "$pty" ] && break
        sleep 0.05
    done
    if [ -z "$pty" ]; then
        echo "demo: the simulator did not start:" >&2
        cat "$work/devsim.err" >&2
        kill "$sim" 2>/dev/null
        exit 1
    fi
    printf "\n== The simulator plays the rack on %s: QUORVANE_PORTS=COM1=%s\n" "$pty" "$pty"
    printf "\n== quorvane-cli run demo.uws --yes\n"
    (cd "$work" && QUORVANE_PORTS="COM1=$pty" timeout 300 "$cli" run demo.uws --yes)
    rc=$?
    printf "\n== quorvane-cli ended with exit status %d\n" "$rc"
    kill -TERM "$sim"
    wait "$sim"
    simrc=$?
    printf "\n== The simulator'"'"'s verdict on each module'"'"'s image\n"
    grep "^verdict:" "$work/devsim.out" | sed "s/^verdict: /    /"
    [ "$rc" -ne 0 ] && exit "$rc"
    exit "$simrc"
' demo "$work" "$cli" "$devsim" "$device" "${expect[@]}"
rc=$?
set -e

if [ "$keep" -eq 1 ]; then
    say "Kept $work (upgrade files, demo.uws, the upgrade log Vantorillog.txt, devsim-trace.txt)"
fi
exit "$rc"
