#!/usr/bin/env bash
# Soaks the real quorvane-cli binary against a faulty simulated device on a pseudo-terminal:
# each run draws other faults (lost, corrupted, duplicated, delayed replies, line noise, device
# statuses) from its seed, and the tool's exit code must agree with what the simulator saw: exit
# 0 only when every module holds its file exactly (its --expect verdicts), any other result a
# reported failure (1 or 2), never a crash, a signal or a hang past the time-out.
#
#   tools/cli-soak.sh [--build-dir DIR] [--runs N] [--seed S] [--jobs J]
#
# Run it inside a network namespace of its own with no serial port configured (.ci/run does:
# unshare -n); it touches only pseudo-terminals it makes. Seeds S to S+N-1 are used and the
# failing ones printed, so that a failure can be repeated with --runs 1 --seed it. Runs go J at a
# time (default 4: each spends most of its time waiting on the device's faults), each on its own
# terminal and in its own directory.
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/built-binaries.sh"
runs=200
seed=1
jobs=4
while [ $# -gt 0 ]; do
    case "$1" in
        --build-dir) build_dir=${2:?}; shift 2 ;;
        --runs) runs=${2:?}; shift 2 ;;
        --seed) seed=${2:?}; shift 2 ;;
        --jobs) jobs=${2:?}; shift 2 ;;
        -h|--help) sed -n '2,13p' "${BASH_SOURCE[0]}"; exit 0 ;;
        *) echo "cli-soak: unknown option $1" >&2; exit 64 ;;
    esac
done
use_build cli-soak

# One upgrade is bounded by the tool's own time-outs and retry counts; this is far past them.
run_timeout=120
# soak_one SEED: one run; leaves "ok", "failed" or "bad" in $work/SEED.result, and for "bad" the
# reason and the tool's last words in $work/SEED.report.
soak_one() {
    local s=$1
    local dir="$work/$s"
    local drop sim_pid cli_rc sim_rc verdict_ok why pty ufd
    # One seed in four gets a line bad enough that upgrades fail, so that the failure path's
    # exit code is checked too, not only the success path's.
    drop=40
    [ $((s % 4)) -ne 0 ] || drop=800
    mkdir -p "$dir/ufd"
    cat > "$dir/device.ini" <<CONFIG
[device]
name=Soak unit
kind=0
[module]
model=QV-100
hardware=IOB
version=V12R034
upgrade_version=U01R000
cpu=M68K
[faults]
seed=$s
drop=$drop
corrupt=40
duplicate=30
delay=30
delay_max_ms=300
reorder=20
noise=30
status=40
status_budget=4
CONFIG
    ufd=$("$sim" --config "$dir/device.ini" --make-ufd "$dir/ufd" --ufd-code 1048 | head -1)
    printf 'Port Setting=COM1\r\nBaud Rate=38.4K\r\nData File=%s\r\n' "$ufd" > "$dir/ws.uws"
    "$sim" --config "$dir/device.ini" --serial --print-path --expect "$ufd" \
        > "$dir/sim.out" 2> "$dir/sim.err" &
    sim_pid=$!
    for ((w = 0; w < 100; w++)); do
        [ ! -s "$dir/sim.out" ] || break
        sleep 0.05
    done
    pty=$(head -1 "$dir/sim.out")
    set +e
    (cd "$dir" && QUORVANE_PORTS="COM1=$pty" timeout -s KILL "$run_timeout" \
        "$cli" run ws.uws --yes < /dev/null > cli.out 2> cli.err)
    cli_rc=$?
    kill -TERM "$sim_pid" 2> /dev/null
    wait "$sim_pid"
    sim_rc=$?
    set -e
    verdict_ok=0
    if [ "$sim_rc" -eq 0 ] && grep -q '^verdict: .*: OK:' "$dir/sim.out"; then verdict_ok=1; fi
    why=""
    if [ "$cli_rc" -ge 128 ] || [ "$cli_rc" -eq 137 ]; then
        why="the tool crashed or hung (exit $cli_rc)"
    elif [ "$sim_rc" -ne 0 ] && [ "$sim_rc" -ne 3 ]; then
        why="the simulator ended with $sim_rc"
    elif [ "$cli_rc" -eq 0 ] && [ "$verdict_ok" -ne 1 ]; then
        why="exit 0 over a module that does not hold its file"
    elif [ "$cli_rc" -ne 0 ] && [ "$cli_rc" -ne 1 ] && [ "$cli_rc" -ne 2 ]; then
        why="unexpected exit $cli_rc"
    elif grep -q 'Sanitizer' "$dir/cli.err"; then
        why="a sanitizer report"
    fi
    if [ -n "$why" ]; then
        {
            echo "cli-soak: seed $s: $why"
            sed 's/^/  cli: /' "$dir/cli.out" "$dir/cli.err" | tail -20
            grep '^verdict' "$dir/sim.out" | sed 's/^/  sim: /' || true
        } > "$work/$s.report"
        echo bad > "$work/$s.result"
    elif [ "$cli_rc" -eq 0 ]; then
        echo ok > "$work/$s.result"
    else
        echo failed > "$work/$s.result"
    fi
    rm -rf "$dir"
}

running=0
for ((i = 0; i < runs; i++)); do
    soak_one $((seed + i)) &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait -n || true
        running=$((running - 1))
    fi
done
wait
bad=0
ok=0
failed=0
for ((i = 0; i < runs; i++)); do
    s=$((seed + i))
    case $(cat "$work/$s.result" 2> /dev/null || echo bad) in
        ok) ok=$((ok + 1)) ;;
        failed) failed=$((failed + 1)) ;;
        *)
            bad=$((bad + 1))
            if [ -f "$work/$s.report" ]; then cat "$work/$s.report" >&2; else echo "cli-soak: seed $s: the run left no result" >&2; fi
            ;;
    esac
done
echo "cli-soak: $runs runs from seed $seed: $ok upgraded, $failed failed and reported, $bad wrong"
[ "$bad" -eq 0 ]
