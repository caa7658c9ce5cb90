#!/usr/bin/env bash
# System calls of the library's process per exchange with the adapter, counted with strace on a
# benchmark run (the simulator's own process is left out): the host's share of each exchange.
#
#   bench/syscalls_per_exchange.sh BUILD_DIR [bench_program|bench_read_out] [ARGS...]
set -euo pipefail
build=${1:?build folder}
bench=${2:-bench_program}
shift $(( $# >= 2 ? 2 : 1 ))
dir=$(mktemp -d /tmp/veldor-syscalls-XXXXXX)
trap 'rm -rf "$dir"' EXIT
strace -f -ff -o "$dir/trace" "$build/bench/$bench" "$@" >"$dir/out" 2>&1 || true
main=$(ls "$dir"/trace.* | sort -t. -k2 -n | head -1)
exchanges=$(grep -o 'answering [0-9]* times' "$dir/out" | grep -o '[0-9]*')
# Every line of the benchmark process's trace is one call; exit and signal notes are not.
calls=$(grep -vc -e '^+++' -e '^---' "$main")
echo "$bench: $calls system calls in the library's process, $exchanges exchanges:" \
     "$(awk -v c="$calls" -v e="$exchanges" 'BEGIN { printf "%.1f", c / e }') per exchange"
echo "by call:"
sed -E 's/^([a-z_0-9]+)\(.*/\1/' "$main" | grep -v -e '^+++' -e '^---' | sort | uniq -c | sort -rn | head -8
