#!/usr/bin/env bash
# Starts or stops the reference update service for the tests, on loopback:
#   serve.sh start DIR    settings, database and reports in DIR; the address goes to DIR/url
#   serve.sh stop DIR
# The service runs from service/public under PHP's built-in server, with tests/service/
# router.php adding the test-only /kv-probe.php. The tests change DIR/service.ini and
# DIR/PublicData.txt to make the service answer what they need.
#
# A second service of its own runs beside it, in DIR/loop (address in DIR/loop/url), with the
# maintainer account "e2e" (password in DIR/loop/password): the community loop test publishes
# there, which leaves the first one serving the files the other tests write.
set -euo pipefail
cmd=${1:?usage: serve.sh start|stop DIR}
dir=${2:?usage: serve.sh start|stop DIR}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

stop_one() {  # folder
  if [ -f "$1/php.pid" ]; then
    kill "$(cat "$1/php.pid")" 2>/dev/null || true
    rm -f "$1/php.pid"
  fi
}

# Answers once the server serves requests.
ready() {
  php -r '$c = stream_context_create(["http" => ["timeout" => 1, "ignore_errors" => true]]);
          exit(@file_get_contents($argv[1], false, $c) === "ready" ? 0 : 1);' "$1/kv-probe.php?body=ready"
}

# Starts PHP's built-in server with the settings of folder $1; its address goes to $1/url.
start_one() {
  local d=$1
  # A free port: the system picks one, then PHP binds it. Another program may take it in
  # between; then PHP exits at once and the next try picks another.
  for attempt in 1 2 3 4 5; do
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    KESTREVO_SERVICE_CONFIG="$d/service.ini" setsid php -S "127.0.0.1:$port" -t "$root/service/public" \
      "$here/router.php" </dev/null >"$d/php.log" 2>&1 &
    pid=$!
    echo "$pid" > "$d/php.pid"
    url="http://127.0.0.1:$port"
    for _ in $(seq 100); do
      kill -0 "$pid" 2>/dev/null || break
      if ready "$url"; then
        printf '%s' "$url" > "$d/url"
        echo "update service at $url (pid $pid)"
        return 0
      fi
      sleep 0.1
    done
    stop_one "$d"
  done
  echo "serve.sh: the update service did not come up; see $d/php.log" >&2
  return 1
}

case $cmd in
stop) stop_one "$dir/loop"; stop_one "$dir"; exit 0 ;;
start) ;;
*) echo "serve.sh: unknown command $cmd" >&2; exit 2 ;;
esac

stop_one "$dir/loop"
stop_one "$dir"
mkdir -p "$dir/loop"
rm -f "$dir/url" "$dir"/reports.sqlite* "$dir/loop/url" "$dir"/loop/*.sqlite* "$dir"/loop/*.txt
cp "$here/service.ini" "$dir/service.ini"
printf '%s\r\n' 160706 > "$dir/PublicData.txt"
start_one "$dir"

cp "$here/service.ini" "$dir/loop/service.ini"
printf '%s\r\n' 261201 > "$dir/loop/PublicData.txt"
printf '%s' 'kestrevo e2e maintainer' > "$dir/loop/password"
KESTREVO_SERVICE_CONFIG="$dir/loop/service.ini" php "$root/service/bin/account.php" add e2e <"$dir/loop/password" >/dev/null
start_one "$dir/loop"
