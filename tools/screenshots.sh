#!/usr/bin/env bash
# Takes a picture of every window and page of the program, with a simulated chip attached, on
# Qt's offscreen platform, into docs/screenshots (the pictures of the user manual). The same
# run checks that no text of any window is cut off.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source "$root/tools/build-folder.sh"

configure_build
cmake --build "$build" -j"$(nproc)" --target gui_layout_test

mkdir -p "$root/docs/screenshots"
QT_QPA_PLATFORM=offscreen VELDOR_SCREENSHOT_DIR="$root/docs/screenshots" \
  "$build/tests/gui_layout_test" --gtest_brief=1
# The pages alone are checked too, but the manual shows them inside the main window.
rm -f "$root"/docs/screenshots/*-page.png
ls "$root/docs/screenshots"
