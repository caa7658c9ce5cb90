#!/usr/bin/env bash
# tools/wine-run.sh [--com N=PATH ...] [--] PROGRAM.exe [ARGS...]
#
# Runs a Windows program under Wine in the project's own Wine prefix (build/wine, made on first
# use; WINE_RUN_PREFIX names another), with COMn mapped to the serial device or pseudo-terminal
# PATH for each --com, and returns the program's exit code. 32-bit and 64-bit programs run alike.
# A mapped port is also entered in the system's list of serial ports (the registry's
# HARDWARE\DEVICEMAP\SERIALCOMM, where a port's driver enters it on Windows), so that programs
# that list the machine's ports find it.
#
# The prefix keeps one wine server running between programs (it ends 30 s after the last one),
# which cuts the start-up of each program from about a second to a fifth of one. The server and
# the prefix's services are started here with their output going to build/wine.log: they would
# otherwise inherit the first program's output and hold a pipe on it open long after the
# program ended. Wine's own messages go there as well (WINEDEBUG, default -all).
#
# A COM number maps one device for everyone using the prefix at that moment: programs that run
# side by side use different numbers.
#
# A new prefix runs its programs without a display (Wine's null driver); one made with
# WINE_RUN_GRAPHICS=x11 shows their windows on the X server that DISPLAY names instead. A prefix
# keeps the choice it was made with.
set -euo pipefail

# Debian's Wine has no preloader to reserve the addresses a Windows process needs before the
# system's loader places anything, and with the address space laid out at random the system
# now and then takes one of them: the program then never starts ("failed to map the shared
# user data", exit code 1 after a few milliseconds; about one start in 10,000 under load). The
# script and everything it starts run with the layout fixed instead (the flag passes to child
# processes).
if [ -z "${WINE_RUN_FIXED_LAYOUT:-}" ] && command -v setarch >/dev/null; then
  export WINE_RUN_FIXED_LAYOUT=1
  exec setarch "$(uname -m)" --addr-no-randomize "$0" "$@"
fi

root=$(cd "$(dirname "$0")/.." && pwd)
usage() {
  echo "usage: $0 [--com N=PATH ...] [--] PROGRAM.exe [ARGS...]" >&2
  exit 2
}

coms=()
while [ $# -gt 0 ]; do
  case "$1" in
    --com)
      [ $# -ge 2 ] || usage
      coms+=("$2"); shift 2 ;;
    --com=*)
      coms+=("${1#--com=}"); shift ;;
    --) shift; break ;;
    -*) usage ;;
    *) break ;;
  esac
done
[ $# -ge 1 ] || usage

export WINEPREFIX=${WINE_RUN_PREFIX:-$root/build/wine}
export WINEDEBUG=${WINEDEBUG:--all}
# No window of Wine's own (the crash dialog, "Wine is updating the configuration") waits for
# a click that never comes.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=;winedbg.exe=d}
log=$WINEPREFIX.log
mkdir -p "$(dirname "$WINEPREFIX")"

# The machine a PE file is built for, in hex (14c: 32-bit x86, 8664: x86-64), or nothing.
pe_machine() {
  local offset
  [ -f "$1" ] || return 0
  offset=$(od -An -tu4 -j60 -N4 "$1" 2>/dev/null | tr -d ' ') || return 0
  [ -n "$offset" ] || return 0
  od -An -tx2 -j$((offset + 4)) -N2 "$1" 2>/dev/null | tr -d ' '
}

# Whether the prefix's server runs: its socket lives in a folder named after the prefix's
# device and inode numbers, inside a temporary folder of the user's.
server_running() {
  local ids name socket
  ids=$(stat -c '%d %i' "$WINEPREFIX" 2>/dev/null) || return 1
  # shellcheck disable=SC2086
  name=$(printf 'server-%x-%x' $ids)
  for socket in /tmp/.wine-"$(id -u)"/"$name"/socket /tmp/wine-*/"$name"/socket; do
    [ -S "$socket" ] && [ -O "$socket" ] && return 0
  done
  return 1
}

# A step of the set-up below that fails ends this script before the program ran, with the step's
# own words in the log only; the caller's output says so.
trap 'echo "$0: setting up Wine in $WINEPREFIX failed (exit code $?); its messages are in $log" >&2' ERR

{
  # One caller at a time sets the prefix up and starts its server.
  flock 9
  if [ ! -f "$WINEPREFIX/.veldor-ready" ]; then
    wineboot --init </dev/null >>"$log" 2>&1 9>&-
    # Windows without a display: the null driver gives real windows (message windows, hidden
    # dialogs) where no X server is; without a driver every CreateWindow fails.
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d "${WINE_RUN_GRAPHICS:-null}" /f \
      </dev/null >>"$log" 2>&1 9>&-
    wineserver --wait </dev/null >>"$log" 2>&1 9>&- || true
    touch "$WINEPREFIX/.veldor-ready"
  fi
  if ! server_running; then
    # The server takes a COM port's pseudo-terminal as its controlling terminal when it opens
    # it for a program, and dumps its objects into the log on each hang-up of one: tens of
    # megabytes a test run. A new server starts a new log once the old one has grown past
    # 64 MB, and the one before is kept beside it.
    if [ "$(stat -c %s "$log" 2>/dev/null || echo 0)" -gt $((64 * 1024 * 1024)) ]; then
      mv -f "$log" "$log.old"
    fi
    # (The lock stays ours: the server and the services must not inherit it.)
    wineserver --persistent=30 </dev/null >>"$log" 2>&1 9>&-
    wine wineboot </dev/null >>"$log" 2>&1 9>&-
  fi
  for map in "${coms[@]+"${coms[@]}"}"; do
    number=${map%%=*}
    path=${map#*=}
    if ! [[ $number =~ ^[0-9]+$ ]] || [ "$number" -lt 1 ] || [ "$path" = "$map" ] || [ -z "$path" ]; then
      echo "$0: --com wants N=PATH, got '$map'" >&2
      exit 2
    fi
    ln -sfn "$(realpath -- "$path")" "$WINEPREFIX/dosdevices/com$number"
    wine reg add 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' /v "\\Device\\MappedCom$number" \
      /d "COM$number" /f </dev/null >>"$log" 2>&1 9>&-
  done
} 9>"$WINEPREFIX.lock"

# A 64-bit program starts in Wine's 64-bit loader. Through the 32-bit one (what `wine` runs
# first), it is handed over by a second process, which under load now and then fails to start it
# ("ShellExecuteEx failed", exit code 1, before the program ran).
loader=wine
wine64=/usr/lib/wine/wine64
if [ -x "$wine64" ] && [ "$(pe_machine "$1")" = 8664 ]; then
  loader=$wine64
  export WINELOADER=${WINELOADER:-$wine64}
fi

trap - ERR
# A program that ends with an error leaves a line in the log with its exit code and how long it
# ran: a start that Wine failed shows there as a few milliseconds.
started=$(date +%s%N)
status=0
"$loader" "$@" || status=$?
if [ "$status" != 0 ]; then
  echo "wine-run.sh: exit code $status after $((($(date +%s%N) - started) / 1000000)) ms: $*" >>"$log"
fi
exit "$status"
