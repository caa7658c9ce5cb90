#!/usr/bin/env bash
# tools/package-windows.sh ARCH APP_FOLDER OUTDIR
#
# Puts one architecture's Windows package together from a build tree's application folder
# (build/windows-ARCH/app):
#
#   OUTDIR/ARCH/                                  VELDOR.EXE, VELDOR.DLL, DEVICE.CFG, README.TXT,
#                                                 docs/ (the manual with its pictures),
#                                                 include/veldor.h
#   OUTDIR/veldor-VERSION-windows-ARCH.zip        that folder
#   OUTDIR/veldor-VERSION-windows-ARCH-setup.exe  its installer (when makensis is there)
#
# The program and the DLL are built with debug information (the tests use it); the package
# gets them without. tools/build-windows.sh calls this for both architectures, and the
# installer's test under Wine for its own build tree.
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 ARCH APP_FOLDER OUTDIR" >&2; exit 2; }
arch=$1 app=$2 out=$(realpath -m "$3")
root=$(cd "$(dirname "$0")/.." && pwd)
case "$arch" in
  i686|x86_64) ;;
  *) echo "$0: ARCH is i686 or x86_64, not '$arch'" >&2; exit 2 ;;
esac
version=$(sed -n 's/^project(veldor VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")

for file in VELDOR.EXE VELDOR.DLL DEVICE.CFG; do
  [ -f "$app/$file" ] || { echo "$0: $app has no $file" >&2; exit 1; }
done

folder=$out/$arch
rm -rf "$folder"
mkdir -p "$folder/docs" "$folder/include"
for file in VELDOR.EXE VELDOR.DLL; do
  "$arch-w64-mingw32-strip" --strip-debug -o "$folder/$file" "$app/$file"
done
cp "$app/DEVICE.CFG" "$folder/"
cp "$root/packaging/windows/README.TXT" "$folder/"
# The manual shows the pictures of both systems' windows; it finds them beside itself.
cp "$root/docs/manual.md" "$folder/docs/"
cp -r "$root/docs/screenshots" "$folder/docs/"
# The header for programs that call the DLL.
cp "$root/include/veldor.h" "$folder/include/"

zip_file=$out/veldor-$version-windows-$arch.zip
rm -f "$zip_file"
(cd "$out" && zip -qrX "$zip_file" "$arch")
echo "$zip_file: $(cd "$folder" && find . -type f | sort | sed 's|^\./||' | tr '\n' ' ')"

if command -v makensis >/dev/null; then
  setup=$out/veldor-$version-windows-$arch-setup.exe
  makensis -V2 -NOCD -DVERSION="$version" -DARCH="$arch" -DSOURCE="$folder" \
    -DICON="$root/packaging/veldor.ico" \
    -DOUTFILE="$setup" "$root/packaging/windows/veldor.nsi" \
    || { echo "$0: makensis failed for $arch" >&2; exit 1; }
  echo "$setup"
fi
