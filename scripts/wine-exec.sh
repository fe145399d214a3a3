#!/usr/bin/env bash
# Runs a Windows program on the build folder's Wine bench: wine-exec.sh BUILD_DIR PROGRAM [ARGS...]
# CTest uses it as the cross-compiling emulator.
set -euo pipefail
build=$1; shift
eval "$("$(dirname "$0")/wine-env.sh" "$build")"
exec /usr/lib/wine/wine64 "$@"
