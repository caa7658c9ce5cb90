#!/usr/bin/env bash
# dll_e2e.sh ZORA_SIM SHIMS CALLER.exe VELDOR.DLL COM_NUMBER
#
# The real VELDOR.DLL under Wine against the simulator: zora-sim serves a ZORA16F216 on a
# pseudo-terminal, COM<COM_NUMBER> is mapped to it (tools/wine-run.sh), and the caller, a
# Windows program that loads the DLL by name, programs, verifies and reads the chip back. The
# chip's memory that the simulator saves at its end must then hold the image, and the read-out
# file its name in the system's code page. The line trace (VELDOR_TRACE, a name in the system's
# code page too) must hold the session's frames after what the file held before.
#
# SHIMS names the line shim built for 64-bit and 32-bit Wine (pty_line_shim.c), separated by
# spaces, for LD_PRELOAD.
set -euo pipefail
[ $# -eq 5 ] || { echo "usage: $0 ZORA_SIM SHIMS CALLER.exe VELDOR.DLL COM_NUMBER" >&2; exit 2; }
sim=$1 shims=$2 caller=$3 dll=$4 com=$5
root=$(cd "$(dirname "$0")/../.." && pwd)
device=ZORA16F216

# shellcheck source=chip_bench.sh
. "$root/tests/windows/chip_bench.sh"
start_chip dll-e2e "$sim" "$device"

# The names of the files the caller writes are in code page 1252, which Wine chooses for this
# locale; on the Linux side they are UTF-8.
trace="$work/trace-é.txt"
echo "# an earlier session" >"$trace"
status=0
LC_ALL=C.UTF-8 LD_PRELOAD="$shims" VELDOR_TRACE="Z:$trace" \
  "$root/tools/wine-run.sh" --com "$com=$work/port" -- \
  "$caller" "Z:$dll" "COM$com" "$device" "Z:$work" || status=$?

# The simulator saves the chip's memory when it stops.
stop_chip
[ "$status" -eq 0 ] || { echo "caller exited with $status"; exit 1; }

if [ ! -f "$work/readout-é.hex" ]; then
  echo "no read-out file under its UTF-8 name:"; ls "$work"; exit 1
fi
# The image's bytes, as the caller wrote them, in the saved memory (Intel-Hex records).
python3 - "$root/tests/windows" "$work/chip.hex" <<'EOF'
import sys
sys.path.insert(0, sys.argv[1])
import wine_bench
memory, _ = wine_bench.parse_state(open(sys.argv[2]).read())
expected = bytes((0xA5 ^ (i * 7)) & 0xFF for i in range(48))
chip = bytes(memory.get(0xF000 + i, 0xFF) for i in range(48))
if chip != expected:
    sys.exit("chip memory at 0xF000 is %s, not %s" % (chip.hex(), expected.hex()))
print("chip memory holds the image")
EOF

# The trace: appended to, with the port's opening, frames both ways with their meaning and
# checksum verdict, the rate change, and the close.
python3 - "$trace" "COM$com" <<'EOF'
import re, sys
lines = open(sys.argv[1], encoding="utf-8").read().splitlines()
if not lines or lines[0] != "# an earlier session":
    sys.exit("the trace did not keep what the file held: %r" % lines[:1])
frame = r"\| 8[0-9A-F]( [0-9A-F]{2})+$"
wanted = {
    "the opening of the port": r" open %s at 9600 baud$" % re.escape(sys.argv[2]),
    "a frame sent": r" H>A frame n=[0-9] command 0x[0-9A-F]{2}.*, checksum ok " + frame,
    "a reply received": r" A>H reply n=[0-9], [0-9]+ data bytes, checksum ok " + frame,
    "the rate change": r" rate 115200 baud$",
    "the close": r" close$",
}
missing = [what for what, pattern in wanted.items()
           if not any(re.search(pattern, line) for line in lines)]
bad = [line for line in lines if "checksum BAD" in line]
if missing or bad:
    sys.exit("the trace lacks %s and holds %d bad checksums; its first lines:\n%s"
             % (", ".join(missing) or "nothing", len(bad), "\n".join(lines[:40])))
print("the trace holds %d lines" % len(lines))
EOF
