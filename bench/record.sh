#!/bin/sh
# Runs benchmarks inside a network namespace of their own (loopback only) and keeps what each
# printed, so that a later build can be measured the same way and the two compared:
#
#   bench/record.sh BUILD_DIR LABEL [transfer] [checksum] [scaling] [wizard] [idle]
#
# writes bench-results/LABEL/NAME.txt for each benchmark named (all five without names) and
# bench-results/LABEL/summary.txt with the min / median / max lines of all of them. Compare two
# runs with: diff -y bench-results/before/summary.txt bench-results/after/summary.txt
# BENCH_ARGS_TRANSFER etc. pass options (e.g. BENCH_ARGS_TRANSFER="--udp --rounds 15").
set -eu
if [ $# -lt 2 ]; then
    echo "usage: $0 BUILD_DIR LABEL [transfer] [checksum] [scaling] [wizard] [idle]" >&2
    exit 64
fi
build=$(cd "$1" && pwd)
label=$2
shift 2
names=${*:-transfer checksum scaling wizard idle}
out=bench-results/$label
mkdir -p "$out"
for name in $names; do
    program=$build/bench/quorvane-bench-$name
    if [ ! -x "$program" ]; then
        echo "$program is not built; skipped" >&2
        continue
    fi
    case $name in
        transfer) args=${BENCH_ARGS_TRANSFER:-} ;;
        scaling) args=${BENCH_ARGS_SCALING:-} ;;
        wizard) args=${BENCH_ARGS_WIZARD:-} ;;
        idle) args=${BENCH_ARGS_IDLE:-} ;;
        *) args= ;;
    esac
    echo "== $name" >&2
    # unshare -r maps the caller to root in a new user namespace where -n may be made.
    unshare -rn sh -c "ip link set lo up && exec \"$program\" $args" 2>&1 | tee "$out/$name.txt"
done
grep -h -e "min / median / max" -e " / .* / " -e "^|" "$out"/*.txt > "$out/summary.txt" || true
echo "kept in $out" >&2
