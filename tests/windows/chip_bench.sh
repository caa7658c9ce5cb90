# chip_bench.sh: sourced by the shell tests that run a Windows program under Wine against
# zora-sim (the shell side of wine_bench.py).
#
#   start_chip LABEL SIM DEVICE   makes the test's scratch folder $work (removed when the test
#                                 ends, with the simulator stopped) and serves a DEVICE chip from
#                                 SIM on the pseudo-terminal $work/port
#   stop_chip                     stops the simulator, which saves the chip's memory into
#                                 $work/chip.hex (Intel-Hex records; wine_bench.parse_state)
#
# The pseudo-terminal is put to a classic rate code before Wine opens it: Wine cannot read back
# a rate that the simulator set the other way.

sim_pid=
stop_chip() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=
  fi
}

start_chip() {
  local label=$1 sim=$2 device=$3
  work=$(mktemp -d "${TMPDIR:-/tmp}/veldor-$label.XXXXXX")
  trap 'stop_chip; rm -rf "$work"' EXIT
  "$sim" --link "$work/port" --chip "$device" --state "$work/chip.hex" >"$work/sim.out" 2>&1 &
  sim_pid=$!
  # (A limit far beyond what a loaded machine takes: reached only by a simulator that hangs.)
  local limit=$((SECONDS + 120))
  while [ ! -e "$work/port" ] && [ "$SECONDS" -lt "$limit" ]; do
    kill -0 "$sim_pid" 2>/dev/null || { cat "$work/sim.out"; exit 1; }
    sleep 0.01
  done
  [ -e "$work/port" ] || { echo "zora-sim made no port"; exit 1; }
  stty -F "$work/port" 9600
}
