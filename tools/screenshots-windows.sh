#!/usr/bin/env bash
# Takes a picture of every window of VELDOR.EXE under Wine (the main dialog with each page, the
# about box, the command window and a batch run's status window) into docs/screenshots/windows,
# where the manual's Windows section shows them: the real 64-bit program on Xvfb with openbox,
# with a simulated chip attached (tools/windows_screenshots.py). Builds what it needs: zora-sim
# in the Linux build folder and the program in build/windows-x86_64.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source "$root/tools/build-folder.sh"
command -v import >/dev/null || { echo "$0: needs ImageMagick's import (apt-get install imagemagick)" >&2; exit 1; }

configure_build
cmake --build "$build" -j4 --target zora-sim
"$root/tools/install-windows-deps.sh"
tree=$root/build/windows-x86_64
cmake -S "$root" -B "$tree" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELDOR_HOST_BUILD="$build" >/dev/null
cmake --build "$tree" -j4 --target veldor_exe veldor_line_shims

shims="$tree/tests/windows/pty_line_shim64.so $tree/tests/windows/pty_line_shim32.so"
# A prefix of the pictures' own, whose programs show their windows on the X server.
WINE_RUN_X11_PREFIX=$root/build/wine-x11-screenshots \
  "$root/tools/windows_screenshots.py" "$build/app/zora-sim" "$shims" "$tree/app" \
  "$root/docs/screenshots/windows" 45
