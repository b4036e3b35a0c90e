#!/usr/bin/env bash
# The bad-input matrix: quorvane-cli and quorvane-devsim fed every kind of faulty file (worksheet,
# upgrade file, device description, what lies under the log's name), argument and environment
# value. Each case must end on its own within its time-out with an ordinary exit code: a hang,
# a crash (exit 128 and above, a signal) or a sanitizer report fails the matrix.
#
#   tools/bad-input.sh [--build-dir DIR]
#
# Run it inside a network namespace of its own (.ci/run does: unshare -n); no case names a real
# serial port or an address outside loopback.
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/built-binaries.sh"
while [ $# -gt 0 ]; do
    case "$1" in
        --build-dir) build_dir=${2:?}; shift 2 ;;
        -h|--help) sed -n '2,10p' "${BASH_SOURCE[0]}"; exit 0 ;;
        *) echo "bad-input: unknown option $1" >&2; exit 64 ;;
    esac
done
use_build bad-input

# Every case is a few retries of the tool's default time-outs at most.
case_timeout=60
cases=0
bad=0

ws() { printf '%b' "$1" > ws.uws; }
ufd_garbage='head -c 300 /dev/urandom > a.ufd'

# check NAME PREPARE PROGRAM ARGS...: PREPARE runs in a fresh directory first (a shell snippet),
# then PROGRAM with ARGS there, standard input from /dev/null.
check() {
    local name=$1 prepare=$2
    shift 2
    local dir="$work/case$cases"
    mkdir -p "$dir"
    cases=$((cases + 1))
    (cd "$dir" && eval "$prepare")
    set +e
    (cd "$dir" && timeout -s KILL "$case_timeout" "$@" < /dev/null > out 2> err)
    local rc=$?
    set -e
    local why=""
    if [ "$rc" -eq 137 ]; then
        why="no end within ${case_timeout}s"
    elif [ "$rc" -ge 128 ]; then
        why="ended by a signal (exit $rc)"
    elif grep -q 'Sanitizer\|runtime error' "$dir/err"; then
        why="a sanitizer report"
    elif [ ! -s "$dir/err" ] && [ ! -s "$dir/out" ] && [ "$rc" -ne 0 ]; then
        why="exit $rc without a word"
    fi
    if [ -n "$why" ]; then
        bad=$((bad + 1))
        echo "bad-input: $name: $why" >&2
        head -20 "$dir/err" | sed 's/^/  /' >&2
    fi
    rm -rf "$dir"
}


# What lies under the log's name, for a command that writes the log.
check "symlinked log" "echo keep > precious; ln -s precious Vantorillog.txt; $ufd_garbage" \
    "$cli" test a.ufd
check "dangling symlinked log" "ln -s nowhere/x Vantorillog.txt; $ufd_garbage" "$cli" test a.ufd
check "FIFO as the log" "mkfifo Vantorillog.txt; $ufd_garbage" "$cli" test a.ufd
check "directory as the log" "mkdir Vantorillog.txt; $ufd_garbage" "$cli" test a.ufd
check "log dir missing" "$ufd_garbage" "$cli" --log-dir ./absent test a.ufd
check "log dir is a file" "touch f; $ufd_garbage" "$cli" --log-dir f test a.ufd
check "--log-dir without a value" ':' "$cli" test a.ufd --log-dir
check "--log-dir empty" "$ufd_garbage" "$cli" --log-dir "" test a.ufd

# Environment.
for ports in "garbage" "COM1=" "COM1=/nonexistent/tty" "=x" "COM1=a;COM1=b" "COM999=x" \
    "$(head -c 5000 /dev/zero | tr '\0' 'C')"; do
    check "QUORVANE_PORTS=${ports:0:40}" ':' env QUORVANE_PORTS="$ports" "$cli" ports
    check "search on QUORVANE_PORTS=${ports:0:40}" ':' env QUORVANE_PORTS="$ports" \
        "$cli" search --serial COM1 --retry-count 0
done
check "XDG_RUNTIME_DIR relative" ':' env XDG_RUNTIME_DIR=rel "$cli" ports

# Arguments out of range.
for args in "--retry-count -1" "--retry-count 1000000" "--retry-interval 0" \
    "--retry-interval -5" "--data-bits 4" "--data-bits 99" "--baud 12" "--baud x" \
    "--stop-bits 3" "--parity weird" "--port 0" "--port 70000" "--select -5" \
    "--ip 999.1.1.1" "--ip 1.2.3" "--serial COM0" "--serial" "--serial COM1 --ethernet"; do
    # shellcheck disable=SC2086
    check "search $args" ':' "$cli" search $args
done
check "unknown command" ':' "$cli" frobnicate
check "run without a worksheet" ':' "$cli" run

# Worksheets.
for text in "" "\0\0\0\1\2\3" "Port Setting=COM1\r\nBaud Rate=38.4K\r\nData File=a.ufd\r\n" \
    "Retry Count=-1\r\nData File=a.ufd\r\n" "Retry Count=1000000\r\nData File=a.ufd\r\n" \
    "Retry Interval=0\r\nData File=a.ufd\r\n" "Data Bits=4\r\nData File=a.ufd\r\n" \
    "Stop Bits=7\r\nParity=??\r\nData File=a.ufd\r\n" "Data File=\r\n" \
    "Data File=missing.ufd\r\n" "Port Setting=COM1\r\nData File=a.ufd\r\nData File=a.ufd\r\n"; do
    check "worksheet ${text:0:40}" "ws '$text'; $ufd_garbage" "$cli" run ws.uws --yes
done
check "worksheet with a 100 kB line" \
    "head -c 100000 /dev/zero | tr '\\0' x > ws.uws" "$cli" run ws.uws
check "worksheet is a FIFO" 'mkfifo ws.uws' "$cli" run ws.uws
check "worksheet is a directory" 'mkdir ws.uws' "$cli" run ws.uws
check "worksheet missing" ':' "$cli" run ws.uws

# Upgrade files.
check "upgrade file of random bytes" "$ufd_garbage" "$cli" test a.ufd
check "empty upgrade file" 'touch a.ufd' "$cli" test a.ufd
check "upgrade file cut short" \
    "\"$sim\" --make-ufd . > list && f=\$(head -1 list) && head -c 40 \"\$f\" > a.ufd" \
    "$cli" test a.ufd
check "upgrade file is a FIFO" 'mkfifo a.ufd' "$cli" test a.ufd

# Device descriptions.
for text in "\0\1\2" "[device]\nkind=99\n" "[module]\nmid=1-1-1-1-1-1-1-1-1\n" \
    "[faults]\nseed=-1\ndrop=5000\n" "[script nowhere]\n" "[device]\nname=$(head -c 2000 /dev/zero | tr '\0' n)\n"; do
    check "device description ${text:0:30}" "printf '%b' '$text' > d.ini" \
        "$sim" --config d.ini --make-ufd .
done
check "device description missing" ':' "$sim" --config absent.ini --make-ufd .

echo "bad-input: $cases cases, $bad wrong"
[ "$bad" -eq 0 ]
