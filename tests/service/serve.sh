#!/usr/bin/env bash
# Starts or stops the reference update service for the tests, on loopback:
#   serve.sh start DIR    settings, database and reports in DIR; the address goes to DIR/url
#   serve.sh stop DIR
# The service runs from service/public under PHP's built-in server, with tests/service/
# router.php adding the test-only /kv-probe.php. The tests change DIR/service.ini and
# DIR/PublicData.txt to make the service answer what they need.
set -euo pipefail
cmd=${1:?usage: serve.sh start|stop DIR}
dir=${2:?usage: serve.sh start|stop DIR}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

stop() {
  if [ -f "$dir/php.pid" ]; then
    kill "$(cat "$dir/php.pid")" 2>/dev/null || true
    rm -f "$dir/php.pid"
  fi
}

# Answers once the server serves requests.
ready() {
  php -r '$c = stream_context_create(["http" => ["timeout" => 1, "ignore_errors" => true]]);
          exit(@file_get_contents($argv[1], false, $c) === "ready" ? 0 : 1);' "$1/kv-probe.php?body=ready"
}

case $cmd in
stop) stop; exit 0 ;;
start) ;;
*) echo "serve.sh: unknown command $cmd" >&2; exit 2 ;;
esac

stop
mkdir -p "$dir"
rm -f "$dir/url" "$dir/reports.sqlite"
cp "$here/service.ini" "$dir/service.ini"
printf '%s\r\n' 160706 > "$dir/PublicData.txt"

# A free port: the system picks one, then PHP binds it. Another program may take it in
# between; then PHP exits at once and the next try picks another.
for attempt in 1 2 3 4 5; do
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  KESTREVO_SERVICE_CONFIG="$dir/service.ini" setsid php -S "127.0.0.1:$port" -t "$root/service/public" \
    "$here/router.php" </dev/null >"$dir/php.log" 2>&1 &
  pid=$!
  echo "$pid" > "$dir/php.pid"
  url="http://127.0.0.1:$port"
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    if ready "$url"; then
      printf '%s' "$url" > "$dir/url"
      echo "update service at $url (pid $pid)"
      exit 0
    fi
    sleep 0.1
  done
  stop
done
echo "serve.sh: the update service did not come up; see $dir/php.log" >&2
exit 1
