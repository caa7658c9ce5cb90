#!/usr/bin/env bash
# Installs the Debian packages of the Windows build and its tests under Wine, when missing:
# the MinGW-w64 cross compilers (posix threads) for 32 and 64 bits, Wine for both (32-bit Wine
# needs the i386 architecture), GoogleTest's sources, the 32-bit C library for the 32-bit line
# shim of the tests, and zip for the folders of tools/build-windows.sh.
set -euo pipefail

packages=(g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64 wine wine64
  wine32:i386 googletest gcc-multilib zip)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
echo "Installing: ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo_cmd[@]}" dpkg --add-architecture i386
fi
"${sudo_cmd[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
