#!/bin/sh
# Builds the Debian packages (quorvane, quorvane-cli, quorvane-devsim) in a build tree of its
# own with the /usr prefix, and checks each with lintian.
#   tools/package.sh [BUILD_DIR] [extra cmake options, e.g. -DQUORVANE_BUILD_UI=OFF]
set -eu
cd "$(dirname "$0")/.."
build=${1:-build-package}
[ $# -gt 0 ] && shift
jobs=${QUORVANE_JOBS:-6}
# Missing Debian packages are installed when running as root; otherwise their names are printed.
tools/install-deps.sh --package

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
    -DQUORVANE_BUILD_TESTS=OFF -DQUORVANE_BUILD_BENCH=OFF "$@" >/dev/null
cmake --build "$build" -j "$jobs"
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >/dev/null)

status=0
for deb in "$build"/*.deb; do
    echo "== $(basename "$deb")"
    dpkg-deb -f "$deb" Package Depends
    if command -v lintian >/dev/null; then
        lintian --fail-on error,warning "$deb" || status=1
    else
        echo "lintian is not installed (apt-get install lintian)" >&2
        status=1
    fi
done
if command -v desktop-file-validate >/dev/null && [ -f res/quorvane.desktop ]; then
    out=$(desktop-file-validate res/quorvane.desktop 2>&1) || status=1
    [ -z "$out" ] || { echo "$out"; status=1; }
fi
exit $status
