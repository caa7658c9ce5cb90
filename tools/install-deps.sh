#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when they are missing.
#
#   tools/install-deps.sh            what the build, the demo and the Linux tests need
#   tools/install-deps.sh --windows  that, and the cross-compilers and Wine of the Windows build
set -euo pipefail

# qt6-base-dev: the program's widgets; qt6-qpa-plugins: the offscreen platform of its window
# tests; fonts-dejavu-core: a font for the window tests and the screenshots; locales: the locale
# sources from which the build compiles a test locale; dpkg-dev and file: the Debian package's
# library dependencies (cpack); groff-base: the man pages' test; python3-venv: the Python
# package's tests install it into a fresh virtual environment; xvfb, openbox, xdotool, x11-utils
# and xauth: the real X server, window manager and input of the tests that drive the program as
# a user does; tmux: the terminal of the batch progress line's tests.
packages=(g++ cmake make pkg-config libgtest-dev python3 python3-venv binutils
  clang libclang-rt-dev qt6-base-dev qt6-qpa-plugins fonts-dejavu-core locales
  dpkg-dev file groff-base xvfb openbox xdotool x11-utils xauth tmux)
# The Windows build: MinGW-w64 with POSIX threads for both architectures, Wine to run its tests
# (the 32-bit programs need wine32 of the i386 architecture), zip for its folders.
windows_packages=(g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix wine wine64 wine32:i386 zip)
[ "${1:-}" = "--windows" ] && packages+=("${windows_packages[@]}")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
echo "Installing: ${missing[*]}"
if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo_cmd[@]}" dpkg --add-architecture i386
fi
"${sudo_cmd[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
