#!/usr/bin/env bash
# Installs what is missing, builds, starts the simulated adapter with a ZORA16F216 behind it on
# a pseudo-terminal, and programs and verifies the sample image with the programmer's batch
# command, as a production line does: the progress on the terminal (and in the status window
# when there is a display), then the result, the exit code and the log line.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source "$root/tools/build-folder.sh"
device=ZORA16F216
image=$root/examples/images/blink-zora16f216.txt

configure_build
# Everything that `cmake --install` copies, so that the demo's build can be installed as it is.
cmake --build "$build" -j"$(nproc)" --target installed_programs

work=$(mktemp -d /tmp/zora-demo.XXXXXX)
link=$work/port
"$build/app/zora-sim" --link "$link" --chip "$device" --state "$work/chip.hex" --pace >/dev/null &
sim=$!
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -e "$link" ] && break; sleep 0.05; done

echo "zora-sim is serving a simulated ZORA-VELDOR adapter with a $device on $link"
echo "Programming and verifying $image:"
echo
status=0
VELDOR_COM1=$link "$build/app/veldor" /CMD:PRG /COM:1 /DEV:$device /SVOLT:3.0 \
  /PE:1 /PC:1 /PV:1 /PB:0 "$image" || status=$?
echo
echo "veldor ended with exit code $status; its log line:"
tail -n 1 "$build/app/VELDOR.LOG"
exit $status
