#!/usr/bin/env bash
# tools/build-windows.sh [--tests] [OUTDIR]
#
# Cross-compiles the Windows deliverables for 32-bit and 64-bit Windows (MinGW-w64, installed
# when missing) and puts each architecture's application folder together:
#
#   OUTDIR/i686/     VELDOR.DLL, DEVICE.CFG, veldor.h, the manual (and VELDOR.EXE where built)
#   OUTDIR/x86_64/   the same for 64-bit programs
#   OUTDIR/veldor-VERSION-windows-i686.zip, OUTDIR/veldor-VERSION-windows-x86_64.zip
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

version=$(sed -n 's/^project(veldor VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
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

mkdir -p "$out"
for arch in i686 x86_64; do
  app=$root/build/windows-$arch/app
  folder=$out/$arch
  rm -rf "$folder"
  mkdir -p "$folder/docs"
  cp "$app/DEVICE.CFG" "$folder/"
  # Built with debug information (the tests' build); the folder gets the files without it.
  for file in VELDOR.DLL VELDOR.EXE; do
    [ -f "$app/$file" ] && "$arch-w64-mingw32-strip" --strip-debug -o "$folder/$file" "$app/$file"
  done
  cp "$root/docs/manual.md" "$folder/docs/"
  [ -d "$root/docs/screenshots" ] && cp -r "$root/docs/screenshots" "$folder/docs/"
  # The header for programs that call the DLL.
  mkdir -p "$folder/include"
  cp "$root/include/veldor.h" "$folder/include/"
  zip_file=$out/veldor-$version-windows-$arch.zip
  rm -f "$zip_file"
  (cd "$out" && zip -qr "$zip_file" "$arch")
  echo "$folder: $(cd "$folder" && find . -type f | sort | tr '\n' ' ')"
  echo "$zip_file"
done
