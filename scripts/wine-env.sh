#!/usr/bin/env bash
# Brings up the Wine test bench for one build folder and prints the variables to use it:
#   eval "$(scripts/wine-env.sh BUILD_DIR)"
# The bench is a Wine prefix inside the build folder (prepared once), an Xvfb display of
# its own and a persistent wineserver. Everything is reused while it is alive.
set -euo pipefail
# Wine maps file names through the locale's character set: under the POSIX locale it cannot
# create 拦截记录.txt or any other Chinese name. The bench always runs Wine under C.UTF-8.
export LC_ALL=C.UTF-8
unset LANGUAGE
mkdir -p "${1:?usage: wine-env.sh BUILD_DIR}"
build=$(cd "$1" && pwd)
state="$build/wine"
mkdir -p "$state"
export WINEPREFIX="$state/prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
WINE=/usr/lib/wine/wine64
here=$(cd "$(dirname "$0")" && pwd)

exec 9>"$state/lock"
flock 9

# One Xvfb per build folder, on a display number the server picks itself.
display=""
if [ -f "$state/display" ] && [ -f "$state/xvfb.pid" ] && kill -0 "$(cat "$state/xvfb.pid")" 2>/dev/null; then
  display=$(cat "$state/display")
else
  . "$here/xvfb.sh"
  display=$(start_xvfb "$state") || exit 1
  echo "$display" >"$state/display"
fi
export DISPLAY="$display"

if [ ! -f "$state/prefix.ready" ]; then
  "$WINE" wineboot -i >/dev/null 2>&1 9>&- || true
  regfile="Z:${here//\//\\}\\wine-bench.reg"
  "$WINE" regedit /S "$regfile" >/dev/null 2>&1 9>&-
  mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
  cp /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  touch "$state/prefix.ready"
fi

# A persistent wineserver keeps each program start at about 0.1 s.
# (A second `wineserver -p` for the same prefix just exits.)
wineserver -p >/dev/null 2>&1 9>&- || true
# Start Wine's background services and the virtual desktop here, detached from our
# output: started by a test instead, they would inherit its output pipe and hold it open.
"$WINE" cmd /c exit >/dev/null 2>&1 9>&- </dev/null || true
if [ ! -f "$state/desktop.pid" ] || ! kill -0 "$(cat "$state/desktop.pid")" 2>/dev/null; then
  "$WINE" explorer /desktop=Default,1280x800 >/dev/null 2>&1 9>&- </dev/null &
  echo $! >"$state/desktop.pid"
  # Ready when its window is on the X display (a first start on a cold machine takes seconds).
  for _ in $(seq 200); do
    xwininfo -root -children -display "$DISPLAY" 2>/dev/null | grep -q '"Default - Wine desktop"' && break
    sleep 0.05
  done
fi

printf 'export WINEPREFIX=%q DISPLAY=%q WINEDEBUG=-all WINEDLLOVERRIDES=%q WINEARCH=win64 LC_ALL=C.UTF-8\n' \
  "$WINEPREFIX" "$DISPLAY" "$WINEDLLOVERRIDES"
