#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when they are missing.
#
#   tools/install-deps.sh                 what the build, the demo and the Linux tests need
#   tools/install-deps.sh --windows       that, and what the Windows build and its tests need
#   tools/install-deps.sh --windows-only  what the Windows build and its tests need
set -euo pipefail

# qt6-base-dev: the program's widgets; qt6-qpa-plugins: the offscreen platform of its window
# tests; fonts-dejavu-core: a font for the window tests and the screenshots; locales: the locale
# sources from which the build compiles a test locale; dpkg-dev and file: the Debian package's
# library dependencies (cpack); groff-base: the man pages' test; python3-venv: the Python
# package's tests install it into a fresh virtual environment; xvfb, openbox, xdotool, x11-utils
# and xauth: the real X server, window manager and input of the tests that drive the program as
# a user does; tmux: the terminal of the batch progress line's tests.
linux_packages=(g++ cmake make pkg-config libgtest-dev python3 python3-venv binutils
  clang libclang-rt-dev qt6-base-dev qt6-qpa-plugins fonts-dejavu-core locales
  dpkg-dev file groff-base xvfb openbox xdotool x11-utils xauth tmux)
# The Windows build and its tests under Wine: the MinGW-w64 cross compilers (posix threads) for
# 32 and 64 bits, Wine for both (32-bit Wine needs the i386 architecture), GoogleTest's sources,
# the 32-bit C library for the 32-bit line shim of the tests, zip and nsis (makensis) for the
# zips and installers of tools/build-windows.sh, and the machine's own C++ compiler for the tool
# that writes VELDOR.EXE's resource script.
windows_packages=(g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64 wine
  wine64 wine32:i386 googletest gcc-multilib g++ zip nsis)
case "${1:-}" in
  --windows) packages=("${linux_packages[@]}" "${windows_packages[@]}") ;;
  --windows-only) packages=("${windows_packages[@]}") ;;
  *) packages=("${linux_packages[@]}") ;;
esac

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
