#!/usr/bin/env bash
# exe_info_requests.sh VELDOR.EXE VERSION
#
# VELDOR.EXE /?, --help and --version under Wine: the usage on standard output, the same for
# both words, for Windows (the program's name, the system's COM ports, the console's stops,
# nothing of Linux), and the versions of the program and the library as their version
# resources give them; each ends with 0.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 VELDOR.EXE VERSION" >&2; exit 2; }
exe=$1 version=$2
root=$(cd "$(dirname "$0")/../../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/veldor-exe-info.XXXXXX")
trap 'rm -rf "$work"' EXIT

failed=0
ask() {  # ask WORD NAME: the program's standard output for WORD goes to $work/NAME
  local status=0
  "$root/tools/wine-run.sh" "$exe" "$1" >"$work/raw" 2>"$work/err" || status=$?
  tr -d '\r' <"$work/raw" >"$work/$2"
  if [ "$status" -ne 0 ]; then echo "$1: exit code $status"; failed=1; fi
}
ask "/?" slash-help
ask --help help
ask --version version

usage=$work/help
if ! cmp -s "$work/slash-help" "$usage"; then echo "/? and --help differ"; failed=1; fi
for wanted in "usage: VELDOR.EXE " "/CMD:WORD" "  /COM:1-4         the port COMn" \
  "  106      /CMD: given twice" "  130      stopped by Ctrl-C or Ctrl-Break on the console"; do
  grep -qF -- "$wanted" "$usage" || { echo "the usage lacks \"$wanted\":"; cat "$usage"; failed=1; }
done
for unwanted in "/dev/" "SIGINT" "SIGTERM" "usage: veldor"; do
  if grep -qF -- "$unwanted" "$usage"; then echo "the usage says \"$unwanted\""; failed=1; fi
done
printf 'veldor %s\nlibveldor %s\n' "$version" "$version" >"$work/expected"
if ! cmp -s "$work/version" "$work/expected"; then
  echo "--version printed:"; cat "$work/version"; failed=1
fi
exit $failed
