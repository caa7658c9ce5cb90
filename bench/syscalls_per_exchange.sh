#!/usr/bin/env bash
# System calls of the library's process per exchange with the adapter during the measured
# operation, counted with strace on a benchmark run: the host's share of each exchange. The
# benchmark reads its CPU time (getrusage) right before and right after the operation, and the
# calls between those two are the operation's. Only the benchmark's own process is traced (it has
# one thread): a traced simulator would answer late and change what it measures.
#
#   bench/syscalls_per_exchange.sh BUILD_DIR [bench_program|bench_read_out] [ARGS...]
set -euo pipefail
build=${1:?build folder}
bench=${2:-bench_program}
shift $(( $# >= 2 ? 2 : 1 ))
dir=$(mktemp -d /tmp/veldor-syscalls-XXXXXX)
trap 'rm -rf "$dir"' EXIT
VELDOR_BENCH_ONCE=1 strace -o "$dir/trace" "$build/bench/$bench" "$@" >"$dir/out" 2>&1 || true
main=$dir/trace
# The exchanges of the measured run as the benchmark counted them in the simulator's log.
exchanges=$(grep -o -e 'answering [0-9]* times' -e 'in [0-9]* exchanges' "$dir/out" | tail -1 |
            grep -o '[0-9]*')
awk '/^getrusage\(/ { n++; next } n == 1 && !/^(\+\+\+|---)/' "$main" >"$dir/during"
calls=$(wc -l <"$dir/during")
echo "$bench: $calls system calls during the operation, $exchanges exchanges:" \
     "$(awk -v c="$calls" -v e="$exchanges" 'BEGIN { printf "%.1f", c / e }') per exchange"
sed -E 's/^([a-z_0-9]+)\(.*/\1/' "$dir/during" | sort | uniq -c | sort -rn | head -8
