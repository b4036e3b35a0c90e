# Sourced by the tools that drive the built quorvane-cli and quorvane-devsim (cli-soak.sh,
# bad-input.sh): where the tree and its build are, the two programs, and a scratch directory that
# goes at exit. The sourcing script parses its own options between the two steps.

root_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir="$root_dir/build"

# use_build TOOL: sets cli, sim and work from build_dir, or ends the script with TOOL's message.
use_build() {
    local tool=$1
    # Absolute: the cases run in directories of their own.
    build_dir=$(cd "$build_dir" 2> /dev/null && pwd) || { echo "$tool: no build directory" >&2; exit 1; }
    cli="$build_dir/src/quorvane-cli"
    sim="$build_dir/sim/quorvane-devsim"
    [ -x "$sim" ] || sim=$(find "$build_dir" -name quorvane-devsim -type f -perm -u+x | head -1)
    [ -x "$cli" ] && [ -x "$sim" ] || { echo "$tool: build $build_dir first" >&2; exit 1; }
    # Never a real serial port of the machine, whatever the caller's environment names.
    export QUORVANE_PORTS=
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
}
