#!/bin/bash
# The bash completion of quorvane-cli, run as bash would run it: commands, the options of
# the command typed (from the tool's own help), COM names from "ports", and only .uws/.ufd
# files where the command wants one.
#   CompletionTest.sh COMPLETION_FILE QUORVANE_CLI
set -u
completion=$1
cli=$2
if [ ! -f /usr/share/bash-completion/bash_completion ]; then
    echo "bash-completion is not installed"
    exit 77
fi
# shellcheck disable=SC1091
. /usr/share/bash-completion/bash_completion
# shellcheck disable=SC1090
. "$completion"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
touch a.uws b.ufd notes.txt
mkdir sub
# Names of our own that lead nowhere: no port of the machine is ever listed.
export QUORVANE_PORTS=COM3=/nonexistent/tty-a,COM7=/nonexistent/tty-b

failures=0
# expect "WORDS..." "EXPECTED REPLIES (sorted, space-separated)"
expect() {
    # The tool as typed is the built one, in the line as well as in the words.
    local line="$cli${1#quorvane-cli}" want=$2
    read -r -a COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    _quorvane_cli
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//')
    if [ "$got" != "$want" ]; then
        echo "FAIL: '$1': got '$got', want '$want'"
        failures=$((failures + 1))
    fi
}

expect "quorvane-cli " "help ports run search test"
expect "quorvane-cli se" "search"
expect "quorvane-cli search --ser" "--serial"
expect "quorvane-cli search --serial " "COM3 COM7"
expect "quorvane-cli search --parity m" "mark"
expect "quorvane-cli run --w" "--wizard"
expect "quorvane-cli run --b" ""
expect "quorvane-cli ports --v" "--verbose --version"
expect "quorvane-cli run " "a.uws sub"
expect "quorvane-cli test " "b.ufd sub"
expect "quorvane-cli --log-dir " "sub"

if [ $failures -ne 0 ]; then
    exit 1
fi
echo "all completion cases passed"
