#!/usr/bin/env bash
# Installs the Python package into a fresh virtual environment without a network
# (pip install --no-index), then runs its tests and its example against the build's library
# and zora-sim.
#
#   check_python_package.sh PYTHON SOURCE_DIR APP_DIR
set -euo pipefail
python=$1
source_dir=$(cd "$2" && pwd)
app=$(cd "$3" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PYTHONDONTWRITEBYTECODE=1 PIP_DISABLE_PIP_VERSION_CHECK=1

"$python" -m venv "$work/venv"
"$work/venv/bin/pip" install --no-index --quiet "$source_dir/python"
# The tests must see the installed package, not the sources.
"$work/venv/bin/python" -c 'import sys, veldor; sys.exit(veldor.__file__.startswith(sys.argv[1]))' \
  "$source_dir" || { echo "the venv imports veldor from the source tree"; exit 1; }

cd "$work"
VELDOR_LIBRARY=$app "$work/venv/bin/python" -m unittest discover --start-directory \
  "$source_dir/python/tests" 2>&1
VELDOR_LIBRARY=$app "$work/venv/bin/python" "$source_dir/examples/python/program_and_verify.py"
