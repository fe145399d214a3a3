#!/usr/bin/env bash
# Every service test: the rule-file checks once, then each HTTP suite on SQLite and on
# PostgreSQL (a server of our own, started here) under PHP's built-in server, the same suites
# once more through PHP-FPM behind nginx (both started here, on loopback, with configurations
# of their own), and the console's main flows in headless Chromium on both databases.
#   bash tests/service/run.sh [OUT]      screenshots go to OUT/screenshots (default build/service)
# Prints one "NAME N passed, N failed" line per run and ends with "N passed, N failed".
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=${1:-$root/build/service}
mkdir -p "$out"
export LC_ALL=C.UTF-8

# Servers do not run as root: PostgreSQL refuses to, and the PHP workers and nginx's workers
# are what a deployment runs unprivileged. As root, they run as "nobody".
if [ "$(id -u)" -eq 0 ]; then
  runas=(runuser -u nobody --)
  owner=nobody:nogroup
else
  runas=()
  owner=
fi

tmp=$(mktemp -d /tmp/kv_service_tests.XXXXXX)
chmod 755 "$tmp"
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  bash "$here/pg.sh" stop "$tmp/pg" >/dev/null 2>&1
  rm -rf "$tmp"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

lines=()
passed=0
failed=0
# Runs one suite: NAME, then the command. Its last line is "... N passed, N failed".
suite() {
  local name=$1; shift
  local log="$tmp/$(tr '/ ()' '____' <<<"$name").log"
  local start=$SECONDS
  "$@" >"$log" 2>&1
  local rc=$?
  grep -v -E 'passed, [0-9]+ failed$' "$log"
  local line
  line=$(grep -E '[0-9]+ passed, [0-9]+ failed$' "$log" | tail -n 1)
  local p=0 f=1
  if [[ $line =~ ([0-9]+)\ passed,\ ([0-9]+)\ failed$ ]]; then
    p=${BASH_REMATCH[1]}; f=${BASH_REMATCH[2]}
    [ "$rc" -ne 0 ] && [ "$f" -eq 0 ] && f=1
  else
    echo "$name: no result (exit $rc); its output:"; tail -n 30 "$log"
  fi
  passed=$((passed + p)); failed=$((failed + f))
  lines+=("$(printf '%-34s %4d passed, %d failed  (%d s)' "$name" "$p" "$f" $((SECONDS - start)))")
}

echo "service tests: starting PostgreSQL"
if ! pgport=$(bash "$here/pg.sh" start "$tmp/pg"); then
  echo "service tests: PostgreSQL did not start"
  echo "0 passed, 1 failed"
  exit 1
fi
export KV_PG_PORT=$pgport KV_PG_USER=kestrevo

suite "RuleFileTest" php "$here/RuleFileTest.php"
for db in sqlite pgsql; do
  for t in ServiceTest ConsoleTest RaceTest; do
    suite "$t ($db)" env KV_TEST_DB=$db php "$here/$t.php"
  done
done

# ---- PHP-FPM behind nginx ------------------------------------------------------------------
fpm=$(ls /usr/sbin/php-fpm* 2>/dev/null | sort -V | tail -n 1)
web="$tmp/web"
mkdir -p "$web/nginx" "$web/service"
: >"$web/php.log"
[ -n "$owner" ] && chown -R "$owner" "$web"
fpm_port=$(free_port)
cat >"$web/fpm.conf" <<EOF
[global]
pid = $web/fpm.pid
error_log = $web/fpm.log
daemonize = no

[kestrevo]
$( [ -n "$owner" ] && printf 'user = nobody\ngroup = nogroup\n' )
listen = 127.0.0.1:$fpm_port
listen.allowed_clients = 127.0.0.1
pm = static
pm.max_children = 8
clear_env = yes
env[KESTREVO_SERVICE_CONFIG] = $web/service/service.ini
php_admin_flag[log_errors] = on
php_admin_value[error_log] = $web/php.log
EOF
web_port=$(free_port)
cp /etc/nginx/fastcgi_params "$web/fastcgi_params"
cat >"$web/nginx.conf" <<EOF
$( [ -n "$owner" ] && echo 'user nobody nogroup;' )
worker_processes 2;
daemon off;
pid $web/nginx.pid;
error_log $web/nginx-error.log;
events { worker_connections 256; }
http {
  access_log $web/nginx-access.log;
  client_body_temp_path $web/nginx/body;
  fastcgi_temp_path $web/nginx/fastcgi;
  proxy_temp_path $web/nginx/proxy;
  uwsgi_temp_path $web/nginx/uwsgi;
  scgi_temp_path $web/nginx/scgi;
  types { text/css css; text/html html; text/plain txt; }
  default_type application/octet-stream;
  upstream kestrevo_php { server 127.0.0.1:$fpm_port; }
  server {
    listen 127.0.0.1:$web_port;
    server_name 127.0.0.1;
    root $root/service/public;
    client_max_body_size 64k;
    include $root/service/deploy/nginx-locations.conf;
  }
}
EOF
"$fpm" -y "$web/fpm.conf" -F >"$web/fpm.out" 2>&1 &
pids+=($!)
nginx -c "$web/nginx.conf" -p "$web" >"$web/nginx.out" 2>&1 &
pids+=($!)
up=0
for _ in $(seq 100); do
  if [ "$(php -r 'echo @file_get_contents($argv[1]) === false ? "" : "up";' "http://127.0.0.1:$web_port/")" = up ]; then
    up=1; break
  fi
  sleep 0.1
done
if [ $up -eq 1 ]; then
  echo "service tests: PHP-FPM ($(basename "$fpm")) behind nginx at http://127.0.0.1:$web_port, workers as $(id -un ${owner:+nobody})"
  for t in ServiceTest ConsoleTest RaceTest; do
    suite "$t (sqlite, FPM + nginx)" "${runas[@]}" env KV_TEST_DB=sqlite KV_SERVICE_URL="http://127.0.0.1:$web_port" \
      KV_SERVICE_DIR="$web/service" KV_SERVICE_LOG="$web/php.log" php "$here/$t.php"
  done
  # Only public/ is served: nothing else of the service can be fetched.
  suite "nginx serves only public/" php -r '
    $base = $argv[1]; $bad = 0;
    foreach (["/src/Service.php", "/config/service.ini", "/service/config/service.ini", "/data/PublicData.txt",
              "/admin/../../src/Console.php", "/admin/x.php", "/probe.php", "/.htaccess"] as $path) {
      $code = 0; @file_get_contents($base . $path, false, stream_context_create(["http" => ["ignore_errors" => true]]));
      preg_match("~ (\d{3})~", $http_response_header[0] ?? "", $m);
      if (!in_array($m[1] ?? "", ["400", "404"], true)) { $bad++; echo "FAILED: $path is answered ", $m[1] ?? "nothing", "\n"; }
    }
    $css = @file_get_contents("$base/admin/console.css");
    if ($css === false || !str_contains($css, "body")) { $bad++; echo "FAILED: the console style sheet\n"; }
    echo 9 - $bad, " passed, $bad failed\n";' "http://127.0.0.1:$web_port"
else
  echo "service tests: PHP-FPM and nginx did not come up"; cat "$web/fpm.out" "$web/nginx.out" "$web/fpm.log" 2>/dev/null
  failed=$((failed + 1))
fi

# ---- The console in headless Chromium --------------------------------------------------------
for db in sqlite pgsql; do
  suite "ConsoleBrowserTest ($db)" env KV_TEST_DB=$db /usr/bin/python3 "$here/ConsoleBrowserTest.py" "$out/screenshots/$db"
done

echo
echo "service tests ($SECONDS s in all):"
printf '  %s\n' "${lines[@]}"
echo "${passed} passed, ${failed} failed"
[ "$failed" -eq 0 ]
