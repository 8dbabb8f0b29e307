#!/usr/bin/env bash
# A private PostgreSQL 15 cluster for Voxamel: TCP on 127.0.0.1 only, password authentication,
# wal_level=logical (for realtime), UTC. As root, the server runs as the `postgres` user.
#
#   scripts/pg.sh init   DIR PORT [--ephemeral]   create the cluster in DIR (once)
#   scripts/pg.sh start  DIR [PORT]                start it (PORT changes the port)
#   scripts/pg.sh stop   DIR
#   scripts/pg.sh status DIR
#   scripts/pg.sh url    DIR                       the superuser's connection URL (TCP)
#   scripts/pg.sh local-url DIR                    the same over the cluster's Unix socket (DIR/run)
#   scripts/pg.sh psql   DIR [psql args...]
#
# DIR holds the cluster (data/, postgres.log); the superuser password is kept beside it in
# DIR.password (mode 0600). --ephemeral turns off fsync: for throwaway test clusters only.
set -euo pipefail

PGBIN=/usr/lib/postgresql/15/bin
cmd=${1:-}
dir=${2:-}
[ -n "$cmd" ] && [ -n "$dir" ] || { sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
dir=$(realpath -m "$dir")
data="$dir/data"
pwfile="$dir.password"

as_pg() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

port_of() { sed -n "s/^port = \([0-9]*\)$/\1/p" "$data/voxamel.conf" 2>/dev/null; }

write_settings() {  # PORT
  local fast=""
  [ -f "$dir/ephemeral" ] && fast=$'fsync = off\nsynchronous_commit = off\nfull_page_writes = off'
  as_pg tee "$data/voxamel.conf" >/dev/null <<EOF
# Written by scripts/pg.sh at each start.
port = $1
listen_addresses = '127.0.0.1'
unix_socket_directories = '$dir/run'
unix_socket_permissions = 0700
wal_level = logical
max_replication_slots = 10
max_wal_senders = 10
timezone = 'UTC'
log_timezone = 'UTC'
max_connections = 200
password_encryption = 'scram-sha-256'
$fast
EOF
}

running() { as_pg "$PGBIN/pg_ctl" -D "$data" status >/dev/null 2>&1; }

case "$cmd" in
  init)
    port=${3:?port}
    if [ -f "$data/PG_VERSION" ]; then exit 0; fi
    mkdir -p "$dir"
    if [ "$(id -u)" -eq 0 ]; then
      chown postgres: "$dir"
      if ! runuser -u postgres -- test -w "$dir"; then
        echo "pg.sh: the postgres user cannot reach $dir; choose a folder outside private home folders" >&2
        exit 1
      fi
    fi
    chmod 700 "$dir"
    [ "${4:-}" = "--ephemeral" ] && as_pg touch "$dir/ephemeral"
    as_pg mkdir -p "$dir/run"
    umask 077
    if [ ! -s "$pwfile" ]; then
      LC_ALL=C tr -dc 'A-Za-z0-9' </dev/urandom | head -c 32 >"$pwfile" || true
    fi
    tmp="$dir/.initpw"
    as_pg sh -c "umask 077; cat > '$tmp'" <"$pwfile"
    as_pg "$PGBIN/initdb" -D "$data" -U postgres --pwfile="$tmp" --auth=scram-sha-256 --encoding=UTF8 \
      --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; as_pg rm -f "$tmp"; exit 1; }
    as_pg rm -f "$tmp"
    echo "include_if_exists = 'voxamel.conf'" | as_pg tee -a "$data/postgresql.conf" >/dev/null
    write_settings "$port"
    ;;
  start)
    [ -f "$data/PG_VERSION" ] || { echo "pg.sh: no cluster in $dir (run init first)" >&2; exit 1; }
    if running; then exit 0; fi
    as_pg mkdir -p "$dir/run"
    write_settings "${3:-$(port_of)}"
    as_pg "$PGBIN/pg_ctl" -D "$data" -l "$dir/postgres.log" -w -t 60 start >/dev/null || {
      tail -n 20 "$dir/postgres.log" >&2
      exit 1
    }
    ;;
  stop)
    if [ -f "$data/PG_VERSION" ] && running; then
      as_pg "$PGBIN/pg_ctl" -D "$data" -m fast -w -t 60 stop >/dev/null
    fi
    ;;
  status)
    if running; then echo "PostgreSQL: running on 127.0.0.1:$(port_of)"; else echo "PostgreSQL: stopped"; exit 3; fi
    ;;
  url)
    echo "postgres://postgres:$(cat "$pwfile")@127.0.0.1:$(port_of)/postgres"
    ;;
  local-url)
    echo "postgresql://postgres:$(cat "$pwfile")@/postgres?host=$dir/run&port=$(port_of)"
    ;;
  psql)
    shift 2
    exec "$PGBIN/psql" "postgres://postgres:$(cat "$pwfile")@127.0.0.1:$(port_of)/postgres" "$@"
    ;;
  *)
    echo "pg.sh: unknown command $cmd" >&2
    exit 2
    ;;
esac
