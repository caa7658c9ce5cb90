#!/usr/bin/env bash
# tools/build-windows.sh [--tests] [OUTDIR]
#
# Cross-compiles the Windows deliverables for 32-bit and 64-bit Windows (MinGW-w64, installed
# when missing) and puts each architecture's application folder together:
#
#   OUTDIR/i686/     VELDOR.EXE, VELDOR.DLL, DEVICE.CFG, README.TXT, the manual with its
#                    pictures (docs/), include/veldor.h
#   OUTDIR/x86_64/   the same for 64-bit Windows
#   OUTDIR/veldor-VERSION-windows-ARCH.zip          each folder
#   OUTDIR/veldor-VERSION-windows-ARCH-setup.exe    each folder's installer (NSIS, per user)
#
# OUTDIR defaults to build/windows; the build trees are build/windows-ARCH. With --tests the
# trees also build the tests that ctest then runs under Wine, with warnings as errors (what
# tools/run-tests.sh does; VELDOR_HOST_BUILD names a Linux build whose zora-sim they use).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tests=OFF
if [ "${1:-}" = "--tests" ]; then
  tests=ON
  shift
fi
out=$(realpath -m "${1:-$root/build/windows}")
jobs=${JOBS:-$(nproc)}

"$root/tools/install-windows-deps.sh"

build_arch() {
  local arch=$1 tree=$root/build/windows-$1
  cmake -S "$root" -B "$tree" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELDOR_BUILD_TESTS=$tests -DVELDOR_WERROR=$tests \
    -DVELDOR_HOST_BUILD="${VELDOR_HOST_BUILD:-}" >"$tree.log" 2>&1 \
    && cmake --build "$tree" -j"$jobs" >>"$tree.log" 2>&1 \
    || { echo "Windows build for $arch failed:"; tail -30 "$tree.log"; return 1; }
}
# Both architectures side by side.
pids=()
for arch in i686 x86_64; do
  mkdir -p "$root/build"
  build_arch "$arch" & pids+=($!)
done
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
[ "$failed" -eq 0 ] || exit 1

# Each architecture's folder, zip and installer (tools/package-windows.sh).
for arch in i686 x86_64; do
  "$root/tools/package-windows.sh" "$arch" "$root/build/windows-$arch/app" "$out"
done
