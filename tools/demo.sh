#!/usr/bin/env bash
# The demo: a whole firmware upgrade of a simulated device, end to end, through the upgrade
# wizard.
#
#   tools/demo.sh [--build-dir DIR] [--keep] [--cli | --gui] [--standard]
#
# Installs what is missing (tools/install-deps.sh), builds the programs, and then, inside a
# network namespace of its own with only lo up:
#   1. starts quorvane-devsim on a new pseudo-terminal, playing the rack of
#      res/samples/demo-device.sim (a master module and three more, two of the same kind);
#   2. has it write one upgrade file per kind of module, and writes a worksheet that names
#      them and the serial port COM1 at 115200 baud, beside a sample agreement text;
#   3. with a display (DISPLAY or WAYLAND_DISPLAY set), opens the wizard on that worksheet,
#      `quorvane demo.uws`, with the simulator's terminal listed as COM1 (QUORVANE_PORTS):
#      press "Next >" on the welcome page, "Next >" again once the device list is filled,
#      and "Finish" at the end. Without a display (or with --cli) the same road runs on the
#      terminal, `quorvane-cli run demo.uws --wizard --yes`, and the script says so;
#   4. stops the simulator, which gives its verdict on the image each module received.
# --standard runs the Standard dialog's road on the terminal instead (quorvane-cli run
# demo.uws --yes). --gui insists on the window. --keep leaves the scratch directory (files,
# worksheet, log, simulator trace, the program's frame trace) and names it.
# Exit status: that of the program, or the simulator's 3 when an image is wrong.
set -euo pipefail

root_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir="$root_dir/build"
keep=0
mode=auto
while [ $# -gt 0 ]; do
    case "$1" in
        --build-dir) build_dir=${2:?--build-dir needs a directory}; shift 2 ;;
        --keep) keep=1; shift ;;
        --cli) mode=cli; shift ;;
        --gui) mode=gui; shift ;;
        --standard) mode=standard; shift ;;
        -h|--help) sed -n '2,24p' "${BASH_SOURCE[0]}"; exit 0 ;;
        *) echo "demo: unknown option $1" >&2; exit 64 ;;
    esac
done

say() { printf '\n== %s\n' "$*"; }

have_display=0
[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && have_display=1
if [ "$mode" = gui ] && [ "$have_display" -eq 0 ]; then
    echo "demo: --gui needs a display (DISPLAY or WAYLAND_DISPLAY)" >&2
    exit 1
fi
[ "$mode" = auto ] && { [ "$have_display" -eq 1 ] && mode=gui || mode=cli; }

"$root_dir/tools/install-deps.sh"

say "Building the programs in $build_dir"
generator=()
[ -f "$build_dir/CMakeCache.txt" ] || generator=(-G Ninja)
cmake -S "$root_dir" -B "$build_dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
jobs=$(nproc 2>/dev/null || echo 2)
cmake --build "$build_dir" --target quorvane-cli quorvane-devsim -j "$jobs"
cli="$build_dir/src/quorvane-cli"
gui="$build_dir/src/quorvane"
devsim="$build_dir/sim/quorvane-devsim"
device="$root_dir/res/samples/demo-device.sim"
if [ "$mode" = gui ]; then
    # The graphical program needs the Qt windows; without them the terminal shows the road.
    cmake --build "$build_dir" --target quorvane -j "$jobs" >/dev/null 2>&1 || true
    if [ ! -x "$gui" ]; then
        say "No graphical program was built ($gui); the wizard's road runs on the terminal instead"
        mode=cli
    fi
fi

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
# The wizard's welcome page shows the agreement text of the current directory.
cp "$root_dir/res/samples/VNTLicenseAgreement.txt" "$work/"

# With --keep, the frames of the run are kept too (the frame trace, for support).
trace=()
if [ "$keep" -eq 1 ]; then
    trace=(--trace "$work/frames.txt")
    [ "$mode" = gui ] && export QUORVANE_TRACE="$work/frames.txt"
fi

case "$mode" in
    gui)
        run=("$gui" demo.uws)
        title="quorvane demo.uws (the upgrade wizard: Next >, Next > once the devices are listed, Finish)"
        ;;
    cli)
        [ "$have_display" -eq 0 ] &&
            say "No display: the upgrade wizard's road runs on the terminal (quorvane-cli run --wizard)"
        run=("$cli" "${trace[@]}" run demo.uws --wizard --yes)
        title="quorvane-cli run demo.uws --wizard --yes"
        ;;
    standard)
        run=("$cli" "${trace[@]}" run demo.uws --yes)
        title="quorvane-cli run demo.uws --yes"
        ;;
esac

expect=()
for f in "${files[@]}"; do
    expect+=(--expect "$f")
done

unshare_flags=(-n)
[ "$(id -u)" -eq 0 ] || unshare_flags=(-r -n)
# Inside the namespace: the simulator in the background, the program in the foreground. The
# simulator prints its terminal's path first and its verdicts when it is stopped. The window
# reaches the display through its socket file, which the namespace leaves alone.
set +e
unshare "${unshare_flags[@]}" -- bash -c '
    set -u
    work=$1 devsim=$2 device=$3 title=$4 count=$5; shift 5
    run=("${@:1:count}"); shift "$count"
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
    printf "\n== %s\n" "$title"
    (cd "$work" && QUORVANE_PORTS="COM1=$pty" timeout 1800 "${run[@]}")
    rc=$?
    printf "\n== %s ended with exit status %d\n" "$(basename "${run[0]}")" "$rc"
    kill -TERM "$sim"
    wait "$sim"
    simrc=$?
    printf "\n== The simulator'"'"'s verdict on each module'"'"'s image\n"
    grep "^verdict:" "$work/devsim.out" | sed "s/^verdict: /    /"
    [ "$rc" -ne 0 ] && exit "$rc"
    exit "$simrc"
' demo "$work" "$devsim" "$device" "$title" "${#run[@]}" "${run[@]}" "${expect[@]}"
rc=$?
set -e

if [ "$keep" -eq 1 ]; then
    say "Kept $work (upgrade files, demo.uws, the upgrade log Vantorillog.txt, devsim-trace.txt, the frame trace frames.txt)"
    if [ -s "$work/frames.txt" ]; then
        say "The first frames of the run (frames.txt, from quorvane-cli --trace)"
        head -n 8 "$work/frames.txt" | cut -c1-110 | sed 's/^/    /'
    fi
fi
exit "$rc"
