#!/usr/bin/env bash
# A PostgreSQL server of the tests' own, from Debian's packages: a cluster in DIR, on a free
# loopback port, owned by an unprivileged user (initdb refuses root: as root, "nobody"), with
# trust authentication for that loopback port and the socket in DIR only.
#   pg.sh start DIR     prints the port, and writes it to DIR/port
#   pg.sh stop DIR
set -euo pipefail
cmd=${1:?usage: pg.sh start|stop DIR}
dir=${2:?usage: pg.sh start|stop DIR}
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -x "$bin/initdb" ] || { echo "pg.sh: no PostgreSQL server installed (postgresql)" >&2; exit 1; }

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u nobody -- "$@"; else "$@"; fi
}

case $cmd in
stop)
  [ -f "$dir/data/postmaster.pid" ] && as_owner "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
  exit 0 ;;
start) ;;
*) echo "pg.sh: unknown command $cmd" >&2; exit 2 ;;
esac

mkdir -p "$dir"
[ "$(id -u)" -eq 0 ] && chown nobody:nogroup "$dir"
as_owner "$bin/initdb" -D "$dir/data" -U kestrevo --auth=trust -E UTF8 --no-locale --no-sync >"$dir/initdb.log" 2>&1 ||
  { cat "$dir/initdb.log" >&2; exit 1; }
for attempt in 1 2 3 4 5; do
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  # A test server: nothing here needs to survive a crash, so no waits for the disk.
  if as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 -o \
      "-c listen_addresses=127.0.0.1 -p $port -k $dir -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=300" \
      start >/dev/null; then
    echo "$port" > "$dir/port"
    echo "$port"
    exit 0
  fi
done
cat "$dir/server.log" >&2
exit 1
