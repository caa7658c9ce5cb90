#!/usr/bin/env bash
# Installs the Debian packages of the Windows build and its tests under Wine, when missing; the
# list lives with the Linux build's in install-deps.sh.
exec "$(dirname "$0")/install-deps.sh" --windows-only
