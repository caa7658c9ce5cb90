#!/usr/bin/env bash
# tools/build-windows.sh [OUTDIR]
#
# Cross-compiles the Windows deliverables for 32-bit and 64-bit Windows (MinGW-w64, installed
# when missing) and puts each architecture's application folder together:
#
#   OUTDIR/i686/     VELDOR.DLL, DEVICE.CFG, the manual (and VELDOR.EXE where it is built)
#   OUTDIR/x86_64/   the same for 64-bit programs
#   OUTDIR/veldor-VERSION-windows-i686.zip, OUTDIR/veldor-VERSION-windows-x86_64.zip
#
# OUTDIR defaults to build/windows. The build trees are build/windows-dist-ARCH.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$root/build/windows}")
jobs=${JOBS:-$(nproc)}

"$root/tools/install-windows-deps.sh"

version=$(sed -n 's/^project(veldor VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
build_arch() {
  local arch=$1 tree=$root/build/windows-dist-$1
  cmake -S "$root" -B "$tree" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DVELDOR_BUILD_TESTS=OFF >"$tree.log" 2>&1 \
    && cmake --build "$tree" -j"$jobs" >>"$tree.log" 2>&1 \
    || { echo "Windows build for $arch failed:"; tail -30 "$tree.log"; return 1; }
}
# Both architectures side by side.
pids=()
for arch in i686 x86_64; do
  mkdir -p "$root/build"
  build_arch "$arch" & pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done

mkdir -p "$out"
for arch in i686 x86_64; do
  app=$root/build/windows-dist-$arch/app
  folder=$out/$arch
  rm -rf "$folder"
  mkdir -p "$folder/docs"
  cp "$app/VELDOR.DLL" "$app/DEVICE.CFG" "$folder/"
  [ -f "$app/VELDOR.EXE" ] && cp "$app/VELDOR.EXE" "$folder/"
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
