#!/usr/bin/env bash
# Sourced by wine-env.sh and run.sh: start_xvfb DIR starts an Xvfb of its own, lets the server
# pick a display number that is really free (-displayfd: a number whose /tmp file is free can
# still be held through another server's abstract socket), writes its pid to DIR/xvfb.pid and
# prints ":N". It fails when the server did not come up.
start_xvfb() {
  local dir=$1 numfile pid n=""
  numfile=$(mktemp "$dir/xvfb-display.XXXXXX")
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$numfile" >/dev/null 2>&1 9>&- &
  pid=$!
  for _ in $(seq 100); do
    n=$(tr -dc '0-9' <"$numfile")
    [ -n "$n" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  rm -f "$numfile"
  if [ -z "$n" ] || ! kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null
    echo "xvfb: Xvfb did not start" >&2
    return 1
  fi
  echo "$pid" >"$dir/xvfb.pid"
  echo ":$n"
}
