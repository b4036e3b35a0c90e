#!/usr/bin/env bash
# Installs the Debian packages that building and testing Quorvane need, when they are missing.
# As root it uses apt-get; otherwise it names the missing packages and fails. With --fuzz it
# also installs what the fuzz targets need, with --package what the Debian packages' build and
# checks need.
set -euo pipefail

packages=(cmake g++ ninja-build pkg-config libgtest-dev libgmock-dev iproute2 util-linux)
# The Qt windows: Qt 6 Widgets with the OpenGL headers its CMake package looks for, and a font
# for the offscreen tests, which measure text; Xvfb (with xauth) for their pass on an X server.
packages+=(qt6-base-dev libgl-dev fonts-dejavu-core xvfb xauth)
# The fuzz targets (tools/fuzz.sh) also need clang and its libFuzzer runtime; the tests do not.
if [ "${1:-}" = "--fuzz" ]; then
    packages+=(clang libclang-rt-14-dev)
fi
# The packages (tools/package.sh): dpkg-shlibdeps for their dependencies, lintian and
# desktop-file-validate for their checks.
if [ "${1:-}" = "--package" ]; then
    packages+=(dpkg-dev file lintian desktop-file-utils)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: ${missing[*]}" >&2
    echo "Install them as root: apt-get install ${missing[*]}" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends "${missing[@]}"
