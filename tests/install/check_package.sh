#!/usr/bin/env bash
# Makes the Debian package from a build (cpack -G DEB), unpacks it into a scratch root, and uses
# it from there as a user of the installed package would: the files in their places, the man
# pages covering every option of the programs' usage texts, a program built against the
# package's pkg-config file and CMake package, and the installed veldor programming and
# verifying a chip of the installed zora-sim.
#
#   check_package.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
work=$(mktemp -d)
sim=
cleanup() {
  if [ -n "$sim" ]; then kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true; fi
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# ---- The package -----------------------------------------------------------------------------
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
deb=$(find "$work/package" -maxdepth 1 -name 'veldor_*.deb')
[ -n "$deb" ] || { echo "cpack made no .deb"; cat "$work/cpack.log"; exit 1; }

dpkg-deb --field "$deb" Package Architecture Depends >"$work/control"
grep -q '^Package: veldor$' "$work/control" || fail "package name: $(cat "$work/control")"
# The Qt libraries come from the binaries' own dependencies.
grep -q '^Depends:.*libqt6widgets6' "$work/control" || fail "no Qt dependency: $(cat "$work/control")"

root=$work/root
dpkg -x "$deb" "$root"
for path in \
    usr/bin/veldor usr/bin/zora-sim usr/bin/zora-devcfg \
    usr/lib/veldor/veldor usr/lib/veldor/libveldor.so.0 usr/lib/veldor/libveldor_platform.so \
    usr/lib/veldor/DEVICE.CFG \
    usr/include/veldor.h usr/include/veldor/platform/messages.h \
    usr/lib/python3/dist-packages/veldor/__init__.py \
    usr/lib/cmake/veldor/veldorConfig.cmake usr/lib/pkgconfig/veldor.pc \
    usr/share/man/man1/veldor.1.gz usr/share/man/man1/zora-sim.1.gz \
    usr/share/man/man1/zora-devcfg.1.gz \
    usr/share/doc/veldor/manual.md usr/lib/veldor/docs/manual.md \
    usr/share/applications/veldor.desktop usr/share/icons/hicolor/scalable/apps/veldor.svg; do
  # -e follows links, so a link into nowhere fails too.
  [ -e "$root/$path" ] || fail "the package has no $path"
done
for program in veldor zora-sim zora-devcfg; do
  [ -x "$root/usr/bin/$program" ] || fail "$program is not an executable on the PATH"
done

# The desktop entry starts a program on the PATH and names an icon of the package.
desktop=$root/usr/share/applications/veldor.desktop
exec_program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
icon=$(sed -n 's/^Icon=//p' "$desktop")
[ -x "$root/usr/bin/$exec_program" ] || fail "desktop entry starts '$exec_program', not in usr/bin"
[ -e "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] ||
  fail "desktop entry names the icon '$icon', which the package lacks"

# ---- Man pages against the usage texts --------------------------------------------------------
# Every option (and command) that a program's usage text names is in its man page.
render_man() {
  gzip -dc "$root/usr/share/man/man1/$1.1.gz" | groff -man -Tascii -P-cbou -rLL=400n 2>"$work/groff.err"
  if [ -s "$work/groff.err" ]; then fail "groff warns about $1(1): $(cat "$work/groff.err")"; fi
}
check_man_covers() {
  local page=$1 usage=$2 pattern=$3
  local text
  text=$(render_man "$page")
  local options
  options=$(grep -o -E -- "$pattern" <<<"$usage" | sort -u)
  [ -n "$options" ] || fail "no options found in the usage text of $page"
  local option
  for option in $options; do
    grep -q -F -- "$option" <<<"$text" || fail "$page(1) does not mention $option"
  done
}
no_display=(env -u DISPLAY -u WAYLAND_DISPLAY)
veldor_usage=$("${no_display[@]}" "$root/usr/bin/veldor" --help)
check_man_covers veldor "$veldor_usage" '/[A-Z]+:?|/\?|--[a-z]+'
# Every exit code of veldor's usage text is one of its man page's EXIT STATUS (where 1-28 is
# written "1 to 28").
veldor_exit_status=$(render_man veldor | sed -n '/^EXIT STATUS/,/^ENVIRONMENT/p')
veldor_codes=$(sed -n '/^Exit codes/,$p' <<<"$veldor_usage" | grep -o -E '^  [0-9]+(-[0-9]+)?' |
  sed 's/^ *//; s/-/ to /')
[ -n "$veldor_codes" ] || fail "no exit codes found in the usage text of veldor"
while read -r code; do
  grep -q -E "^ +$code([ ,]|\$)" <<<"$veldor_exit_status" ||
    fail "veldor(1) has no exit status $code"
done <<<"$veldor_codes"
sim_usage=$("$root/usr/bin/zora-sim" --help)
check_man_covers zora-sim "$sim_usage" '(^|[ ,])--[a-z][a-z-]*'
devcfg_usage=$("$root/usr/bin/zora-devcfg" --help)
devcfg_synopsis=$(grep -E '^ *(usage: )?zora-devcfg ' <<<"$devcfg_usage")
check_man_covers zora-devcfg "$devcfg_synopsis" 'zora-devcfg [a-z]+|--[a-z]+'
# Each program's --version names the package's version, as its man page does.
version=$(dpkg-deb --field "$deb" Version)
for program in veldor zora-sim zora-devcfg; do
  "${no_display[@]}" "$root/usr/bin/$program" --version | grep -q -F "$version" ||
    fail "$program --version does not say $version"
  render_man "$program" | grep -q -F "veldor $version" || fail "$program(1) is not of $version"
done

# ---- Building against the package -------------------------------------------------------------
PKG_CONFIG_PATH=$root/usr/lib/pkgconfig cc -o "$work/pc-consumer" \
  "$source_dir/tests/install/consumer/consumer.c" \
  $(PKG_CONFIG_PATH=$root/usr/lib/pkgconfig pkg-config --cflags --libs veldor)
"$work/pc-consumer" >/dev/null || fail "a program built with the package's pkg-config file fails"
cmake -S "$source_dir/tests/install/consumer" -B "$work/cmake-consumer" \
  -DCMAKE_PREFIX_PATH="$root/usr" >/dev/null
cmake --build "$work/cmake-consumer" >/dev/null
"$work/cmake-consumer/consumer" >/dev/null ||
  fail "a program built with the package's CMake package fails"

# The Python package of the Debian package finds the package's library.
found=$(PYTHONDONTWRITEBYTECODE=1 PYTHONPATH=$root/usr/lib/python3/dist-packages VELDOR_LIBRARY= \
  python3 -c 'import veldor; print(veldor.Library().path.parent)') ||
  fail "the package's Python module does not load the package's library"
[ "$found" = "$root/usr/lib/veldor" ] || fail "the package's Python module loads $found"

"$root/usr/bin/zora-devcfg" check "$root/usr/lib/veldor/DEVICE.CFG" >/dev/null ||
  fail "zora-devcfg check refuses the installed DEVICE.CFG"

# ---- The installed programmer against the installed simulator ---------------------------------
# As installed: a tree the user cannot write to, and a user of their own with their own home.
run_as_user=()
if [ "$(id -u)" -eq 0 ]; then
  run_as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
  chmod 755 "$work"
  mkdir -p "$work/home" "$work/run"
  chown nobody:nogroup "$work/home" "$work/run"
else
  mkdir -p "$work/home" "$work/run"
  chmod -R a-w "$root"
fi
user_env=(env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home"
  XDG_CONFIG_HOME="$work/home/.config" XDG_STATE_HOME="$work/home/.local/state")

device=ZORA16F216
port=$work/run/port
"${run_as_user[@]}" "${user_env[@]}" "$root/usr/bin/zora-sim" --link "$port" --chip "$device" \
  >/dev/null &
sim=$!
for _ in $(seq 200); do [ -e "$port" ] && break; sleep 0.05; done
[ -e "$port" ] || { echo "zora-sim did not come up"; exit 1; }

image=$source_dir/examples/images/blink-zora16f216.txt
# A word at 0xC000 that the sample image does not hold there.
other_image=$work/run/other.txt
printf '@C000\r\n00 00\r\nq\r\n' >"$other_image"

veldor() {
  "${run_as_user[@]}" "${user_env[@]}" VELDOR_COM1="$port" "$root/usr/bin/veldor" \
    /COM:1 /DEV:$device /SVOLT:3.0 "$@" >"$work/veldor.out" 2>&1
}
log_beside=$root/usr/lib/veldor/VELDOR.LOG
user_log=$work/home/.local/state/veldor/VELDOR.LOG
# operation, exit code expected, arguments, the end of its log line
while IFS='|' read -r what expected args log_end; do
  status=0
  # shellcheck disable=SC2086
  veldor $args || status=$?
  if [ "$status" -ne "$expected" ]; then
    fail "installed veldor, $what: exit code $status, expected $expected"
    tail -5 "$work/veldor.out"
  fi
  # The user cannot write the program's folder: the log is in the user's own folder.
  last_line=$(tail -n 1 "$user_log" 2>/dev/null | tr -d '\r')
  [[ "$last_line" == *"$log_end" ]] ||
    fail "installed veldor, $what: the user's log ends with '$last_line', not '$log_end'"
done <<EOF
program and verify the sample image|0|/CMD:PRG /PE:1 /PC:1 /PV:1 /PB:0 $image|--> Ok.
verify the chip against the sample image|0|/CMD:VFY $image|--> Ok.
verify the chip against another image|101|/CMD:VFY $other_image|--> Error at target address C000.
EOF
[ ! -e "$log_beside" ] || fail "the installed veldor wrote a log into its own folder"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) of the package failed"
  exit 1
fi
echo "the package installs and its programmer programs and verifies a simulated chip"
