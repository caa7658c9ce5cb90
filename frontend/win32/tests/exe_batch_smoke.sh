#!/usr/bin/env bash
# exe_batch_smoke.sh ZORA_SIM SHIMS APP_DIR COM_NUMBER IMAGE
#
# VELDOR.EXE under Wine in a batch run against the simulator: zora-sim serves a ZORA16F216 on
# a pseudo-terminal, COM<COM_NUMBER> is mapped to it (tools/wine-run.sh), and the program,
# copied with VELDOR.DLL and DEVICE.CFG into a folder of its own whose VELDOR.INI names that
# port, programs and verifies IMAGE (a QX-Text file) with /CMD:PRG. The run must end with exit
# code 0 and write its result to the console (standard error here) and one log line into
# VELDOR.LOG beside the program; the chip's memory that the simulator saves at its end must hold
# the image. A second run, a verify against an image that differs from the chip, must end with
# 101 and its log line.
#
# SHIMS names the line shims for 64-bit and 32-bit Wine, separated by spaces (see
# tests/windows/dll_e2e.sh).
set -euo pipefail
[ $# -eq 5 ] || { echo "usage: $0 ZORA_SIM SHIMS APP_DIR COM_NUMBER IMAGE" >&2; exit 2; }
sim=$1 shims=$2 app=$3 com=$4 image=$5
root=$(cd "$(dirname "$0")/../../.." && pwd)
device=ZORA16F216

# shellcheck source=../../../tests/windows/chip_bench.sh
. "$root/tests/windows/chip_bench.sh"
start_chip exe-smoke "$sim" "$device"

mkdir "$work/app"
cp "$app/VELDOR.EXE" "$app/VELDOR.DLL" "$app/DEVICE.CFG" "$work/app/"
printf '[Program Device System]\r\nPort=COM%s\r\n' "$com" >"$work/app/VELDOR.INI"
# The Windows names of Linux paths, on Wine's drive Z:.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
cp "$image" "$work/image.txt"

# run NAME ARGS...: runs the program; its exit code goes to $work/NAME.rc, its standard error
# (the console's lines) to $work/NAME.err, the log it leaves (each run starts it anew) to
# $work/NAME.log.
run() {
  local name=$1 status=0
  shift
  LD_PRELOAD="$shims" "$root/tools/wine-run.sh" --com "$com=$work/port" -- \
    "$work/app/VELDOR.EXE" "$@" >"$work/$name.out" 2>"$work/$name.err" || status=$?
  echo "$status" >"$work/$name.rc"
  cp "$work/app/VELDOR.LOG" "$work/$name.log" 2>/dev/null || : >"$work/$name.log"
}

run program /CMD:PRG /DEV:$device /SVOLT:3.0 /PE:1 /PC:1 /PV:1 /PB:0 "$(windows_path "$work/image.txt")"
# The image with its first byte changed: the chip differs from it there.
python3 - "$work/image.txt" "$work/other.txt" <<'PYTHON'
import sys
lines = open(sys.argv[1]).read().split("\n")
first = lines[1].split()
first[0] = "%02X" % ((int(first[0], 16) + 1) % 256)
lines[1] = " ".join(first)
open(sys.argv[2], "w").write("\n".join(lines))
PYTHON
run verify /CMD:VFY /DEV:$device /SVOLT:3.0 /E:1 "$(windows_path "$work/other.txt")"
stop_chip

failed=0
expect() {  # expect NAME CODE LOG_LINE_PATTERN CONSOLE_TEXT
  local name=$1 code=$2 pattern=$3 text=$4 rc
  rc=$(cat "$work/$name.rc")
  if [ "$rc" != "$code" ]; then
    echo "$name: exit code $rc, expected $code; its standard output:"; cat "$work/$name.out"
    failed=1
  fi
  if ! tr -d '\r' <"$work/$name.err" | grep -qxF "$text"; then
    echo "$name: the console did not get \"$text\":"; cat "$work/$name.err"; failed=1
  fi
  if ! tr -d '\r' <"$work/$name.log" | grep -qE "$pattern"; then
    echo "$name: no log line matching $pattern in VELDOR.LOG:"; cat "$work/$name.log"; failed=1
  fi
}
expect program 0 " $device Program File \"Z:.*\\\\image\\.txt\" with Erase \\(Main\\+Info\\) with EraseCheck with Verify --> Ok\\.\$" \
  "Program successful."
expect verify 101 " $device Verify File \"Z:.*\\\\other\\.txt\" --> Error at target address C000\\.\$" \
  "Verification error at target address 0xC000!"

# The image's bytes in the chip's memory that the simulator saved (Intel-Hex records).
python3 - "$root/tests/windows" "$work/image.txt" "$work/chip.hex" <<'PYTHON' || failed=1
import sys
sys.path.insert(0, sys.argv[1])
import wine_bench
image = wine_bench.read_qx_text(open(sys.argv[2]).read())
chip, _ = wine_bench.parse_state(open(sys.argv[3]).read())
wrong = [a for a, b in sorted(image.items()) if chip.get(a, 0xFF) != b]
if wrong:
    sys.exit("the chip differs from the image at %s" % ", ".join("0x%04X" % a for a in wrong[:8]))
print("the chip holds the image's %d bytes" % len(image))
PYTHON
exit $failed
