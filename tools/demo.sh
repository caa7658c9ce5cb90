#!/usr/bin/env bash
# Installs what is missing, builds, starts the simulated adapter on a pseudo-terminal and
# attaches it through the library.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD_DIR:-$root/build}

tools/install-deps.sh
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target zora-sim attach_adapter

link=$(mktemp -u /tmp/zora-sim.XXXXXX)
"$build/app/zora-sim" --link "$link" --pace >/dev/null &
sim=$!
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -e "$link" ] && break; sleep 0.05; done

echo "zora-sim is serving a simulated ZORA-VELDOR adapter on $link"
"$build/app/attach_adapter" "$link" 115200
