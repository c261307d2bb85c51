#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when any is
# missing, those of `make demo` (--demo, which `make demo` passes) among them.
# Quiet; needs root (or sudo)
# only when something is to be installed.
set -euo pipefail

packages=(
    cmake make g++ libgtest-dev googletest valgrind
    g++-multilib
    g++-mingw-w64-i686 binutils-mingw-w64-i686
    wine wine32:i386 xvfb xauth
    # xdpyinfo, with which the demo checks a display named in DISPLAY (the
    # tests run it so too).
    x11-utils
    clang libclang-rt-14-dev
    zip unzip git
    # import, with which the tests read the X server's own pixels, and
    # `make demo` takes its screenshots.
    imagemagick
)

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
dpkg --print-foreign-architectures | grep -qx i386 || "${as_root[@]}" dpkg --add-architecture i386
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
