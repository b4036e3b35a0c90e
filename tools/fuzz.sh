#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with clang, ASan and UBSan into build-fuzz/ and runs each
# for a given time inside a fresh network namespace. Fails on any crash, leak, time-out or
# failed check, keeping the input that caused it.
#
#   tools/fuzz.sh [--time SECONDS] [--round SECONDS] [--seed N] [--target NAME]... [--jobs N]
#                 [--build-dir DIR]
#
#   --time     seconds per target (default 30)
#   --round    longest life of one fuzzing process (default 60); a longer run is made of rounds,
#              each a fresh process going on from the kept corpus
#   --seed     libFuzzer's random seed (default: a new one each run); with a fixed seed, runs
#              from the same corpus take the same first steps, so that a short CI run repeats;
#              round k takes seed N + k
#   --target   run only this target (repeatable): serial_stream, datagram, device_search,
#              device_status, upgrade_exchanges, upgrade_job, address_assignment, worksheet,
#              upgrade_file, sim_request_parser, sim_config, download_links (every target the
#              build has: fuzz/CMakeLists.txt)
#   --jobs     targets run side by side (default 1)
#
# Each target starts from its seeds in fuzz/corpus/<target>/ and from what its earlier runs
# found, kept in <build dir>/corpus/<target>/; findings go to <build dir>/artifacts/. Missing
# Debian packages (clang, libclang-rt-14-dev) are installed when running as root.
set -euo pipefail

root_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=30
round=60
jobs=1
seed=""
build_dir="$root_dir/build-fuzz"
targets=()

while [ $# -gt 0 ]; do
    case "$1" in
        --time) seconds=${2:?--time needs seconds}; shift 2 ;;
        --round) round=${2:?--round needs seconds}; shift 2 ;;
        --target) targets+=("${2:?--target needs a name}"); shift 2 ;;
        --jobs) jobs=${2:?--jobs needs a number}; shift 2 ;;
        --seed) seed=${2:?--seed needs a number}; shift 2 ;;
        --build-dir) build_dir=${2:?--build-dir needs a directory}; shift 2 ;;
        -h|--help) sed -n '2,23p' "${BASH_SOURCE[0]}"; exit 0 ;;
        *) echo "fuzz: unknown option $1" >&2; exit 64 ;;
    esac
done
case "$seconds" in ''|*[!0-9]*) echo "fuzz: --time takes whole seconds" >&2; exit 64 ;; esac
case "$round" in ''|0|*[!0-9]*) echo "fuzz: --round takes whole seconds from 1" >&2; exit 64 ;; esac
case "$jobs" in ''|0|*[!0-9]*) echo "fuzz: --jobs takes a number from 1" >&2; exit 64 ;; esac
case "$seed" in *[!0-9]*) echo "fuzz: --seed takes a whole number" >&2; exit 64 ;; esac

"$root_dir/tools/install-deps.sh" --fuzz

build_jobs=$(nproc 2>/dev/null || echo 2)
CC=clang CXX=clang++ cmake -S "$root_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUORVANE_BUILD_FUZZ=ON -DQUORVANE_BUILD_TESTS=OFF -DQUORVANE_BUILD_BENCH=OFF \
    -DQUORVANE_BUILD_UI=OFF --no-warn-unused-cli
cmake --build "$build_dir" -j "$build_jobs" --target quorvane_fuzzers

# The targets are what the build made.
targets_all=()
for binary in "$build_dir"/fuzz/fuzz_*; do
    targets_all+=("${binary##*/fuzz_}")
done
[ ${#targets[@]} -gt 0 ] || targets=("${targets_all[@]}")
for t in "${targets[@]}"; do
    if [ ! -x "$build_dir/fuzz/fuzz_$t" ]; then
        echo "fuzz: no target named $t; the build has: ${targets_all[*]}" >&2
        exit 64
    fi
done

mkdir -p "$build_dir/corpus" "$build_dir/artifacts" "$build_dir/logs"
export ASAN_OPTIONS="detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

unshare_flags=(-n)
[ "$(id -u)" -eq 0 ] || unshare_flags=(-r -n)

# One target, in rounds: libFuzzer adds what it finds to the kept corpus and reads the seeds
# beside it. Under ASan a process keeps a record of every thread it ever started, and the
# device_search and upgrade_job harnesses start a worker thread per input: one process would grow
# by some hundred bytes per execution, past the memory limit within an hour. A fresh process
# every round bounds that, whatever the target.
run_target() {
    local t=$1
    local log="$build_dir/logs/$t.log"
    local left=$seconds k=0 length
    mkdir -p "$build_dir/corpus/$t"
    : >"$log"
    while [ "$left" -gt 0 ]; do
        length=$((left < round ? left : round))
        local seed_flag=()
        [ -z "$seed" ] || seed_flag=(-seed=$((seed + k)))
        echo "fuzz: round $k, ${length}s" >>"$log"
        unshare "${unshare_flags[@]}" -- sh -c 'ip link set lo up && exec "$@"' sh \
            "$build_dir/fuzz/fuzz_$t" -max_total_time="$length" -max_len=4096 -timeout=10 \
            -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build_dir/artifacts/$t-" \
            "${seed_flag[@]}" \
            "$build_dir/corpus/$t" "$root_dir/fuzz/corpus/$t" >>"$log" 2>&1 || return 1
        left=$((left - length))
        k=$((k + 1))
    done
}

# Executions over all rounds, their rate, and the highest peak memory of a round.
summary() {
    awk -v seconds="$seconds" '
        /^stat::number_of_executed_units:/ { runs += $2 }
        /^stat::peak_rss_mb:/ { if ($2 > peak) peak = $2 }
        END {
            rate = seconds > 0 ? int(runs / seconds) : 0
            printf "%d executions, %d/s, peak RSS %d MB\n", runs, rate, peak
        }' "$build_dir/logs/$1.log"
}

failed=()
pids=()
names=()
wait_one() {
    local pid=${pids[0]} t=${names[0]}
    pids=("${pids[@]:1}")
    names=("${names[@]:1}")
    if wait "$pid"; then
        echo "fuzz: $t: passed, $(summary "$t")"
    else
        failed+=("$t")
        echo "fuzz: $t: FAILED ($(summary "$t")); log $build_dir/logs/$t.log" >&2
        grep -E '^(==[0-9]+==ERROR|SUMMARY|.*fuzz check failed|artifact_prefix|Test unit written)' \
            "$build_dir/logs/$t.log" | head -n 8 >&2 || true
    fi
}
for t in "${targets[@]}"; do
    echo "fuzz: $t for ${seconds}s"
    run_target "$t" &
    pids+=($!)
    names+=("$t")
    [ ${#pids[@]} -lt "$jobs" ] || wait_one
done
while [ ${#pids[@]} -gt 0 ]; do
    wait_one
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz: findings in ${failed[*]}; inputs kept in $build_dir/artifacts/" >&2
    exit 1
fi
echo "fuzz: no findings"
