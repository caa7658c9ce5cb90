#!/usr/bin/env bash
# Builds and runs the whole test suite: once as the project ships, with warnings as errors,
# once more with AddressSanitizer and UndefinedBehaviorSanitizer (all but the tests that need
# an uninstrumented program outside the build), the Windows build for 32 and 64 bits with its
# tests under Wine (beside the sanitizer build), and runs every fuzz target
# for a short while (FUZZ_SECONDS, default 20).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)

# The four builds take about 7 GB beside the sources. A disk that fills up half way makes tests
# fail for want of a scratch file, far from the cause, so say it before starting.
free_kb=$(df -Pk "$root" | awk 'NR == 2 { print $4 }')
if [ "${free_kb:-0}" -lt $((8 * 1024 * 1024)) ]; then
  echo "run-tests: only $((free_kb / 1024)) MB free under $root; the builds need about 7 GB" >&2
fi

tools/install-deps.sh --windows

cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELDOR_WERROR=ON
cmake --build "$root/build/release" -j"$jobs"
# Every test, among them those that drive the program on a real X server (label xserver).
ctest --test-dir "$root/build/release" --output-on-failure -j"$jobs"

# The Windows build runs beside the sanitizer build: cross-compiled for both architectures with
# its tests by tools/build-windows.sh, which also leaves the two application folders and their
# zips, and the tests run under Wine (they use the release build's zora-sim). Its output goes
# to build/windows.log.
windows_stage() {
  VELDOR_HOST_BUILD="$root/build/release" JOBS=$jobs tools/build-windows.sh --tests "$root/build/windows"
  local arch failed=0
  for arch in i686 x86_64; do
    if ! ctest --test-dir "$root/build/windows-$arch" --output-on-failure -j"$jobs"; then
      # 32-bit Wine now and then crashes as a process ends, after the program has finished:
      # a thread that is just starting takes the termination signal before its thread data
      # exists (SIGSEGV in pthread_getspecific under NtCurrentTeb), so that a test that passed
      # ends with 139 and without its last lines (seen in 5 of about 230 runs of the suite
      # under load, so far always in a test of device_config_tests.exe). A test that failed
      # runs once more, alone; the summary names it either way, and one that fails again
      # fails the stage.
      echo "windows-$arch: running the failed tests once more"
      ctest --test-dir "$root/build/windows-$arch" --output-on-failure --rerun-failed || failed=1
    fi
  done
  return $failed
}
windows_stage >"$root/build/windows.log" 2>&1 &
windows_pid=$!

cmake -S "$root" -B "$root/build/sanitize" -DCMAKE_BUILD_TYPE=Debug -DVELDOR_WERROR=ON -DVELDOR_SANITIZE=ON
cmake --build "$root/build/sanitize" -j"$jobs"
# The window tests too, with the font library's process-long caches not counted as leaks.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions="$root/tests/gui/lsan.supp" \
  ctest --test-dir "$root/build/sanitize" --output-on-failure -j"$jobs" -L 'unit|integration|gui'

if wait "$windows_pid"; then
  echo "windows: $(grep -h 'tests passed' "$root/build/windows.log" | tr '\n' ' ')"
  # The tests that passed only when run once more.
  grep -h -A8 'The following tests FAILED' "$root/build/windows.log" | grep -E '^\s+[0-9]+ - ' |
    sed 's/^/windows: failed once, passed when run again:/' || true
else
  echo "windows FAILED:"; tail -60 "$root/build/windows.log"; exit 1
fi

cmake -S "$root" -B "$root/build/fuzz" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELDOR_FUZZ=ON -DVELDOR_BUILD_TESTS=OFF
cmake --build "$root/build/fuzz" -j"$jobs" --target fuzzers
seconds=${FUZZ_SECONDS:-20}
pids=()
for fuzzer in "$root"/build/fuzz/fuzz/fuzz_*; do
  name=$(basename "$fuzzer")
  corpus="$root/build/fuzz/corpus/$name"
  mkdir -p "$corpus"
  # A fuzzer's dictionary of keys and tokens, when it has one (fuzz/NAME.dict).
  dict=()
  [ -f "$root/fuzz/${name#fuzz_}.dict" ] && dict=(-dict="$root/fuzz/${name#fuzz_}.dict")
  "$fuzzer" -max_total_time="$seconds" -print_final_stats=1 "${dict[@]}" "$corpus" >"$root/build/fuzz/$name.log" 2>&1 &
  pids+=("$!:$name")
done
failed=0
for entry in "${pids[@]}"; do
  if wait "${entry%%:*}"; then
    echo "fuzz ${entry#*:}: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$root/build/fuzz/${entry#*:}.log" | grep -o '[0-9]*$') runs, no failure"
  else
    echo "fuzz ${entry#*:} FAILED:"; tail -40 "$root/build/fuzz/${entry#*:}.log"; failed=1
  fi
done
exit $failed
