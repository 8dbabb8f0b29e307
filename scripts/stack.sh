#!/usr/bin/env bash
# The local stack: a private PostgreSQL cluster and voxamel-cloud in front of it, in the background.
#
#   scripts/stack.sh start    start both (creating the cluster at first start) and print the addresses
#   scripts/stack.sh stop     stop both
#   scripts/stack.sh status   what runs where
#   scripts/stack.sh env      VOXAMEL_URL, VOXAMEL_DB_URL, VOXAMEL_PUBLISHABLE_KEY and VOXAMEL_SERVICE_KEY
#                             as shell assignments (eval "$(scripts/stack.sh env)")
#
# Settings come from config/voxamel.conf and the environment: VOXAMEL_DATA_DIR (where the cluster
# and the service's state live), VOXAMEL_CLOUD_LISTEN, VOXAMEL_PG_PORT, VOXAMEL_DEFAULT_SB_KEY (the
# publishable key the page is built with). Optional: VOXAMEL_PUBLIC_URL, VOXAMEL_AUTH_REDIRECTS,
# VOXAMEL_LOCAL_SIGNIN, VOXAMEL_GOOGLE_CLIENT_ID/_SECRET/_ISSUER, VOXAMEL_PG_EPHEMERAL=1 (no fsync,
# for throwaway test stacks). The voxamel-cloud log is $VOXAMEL_DATA_DIR/cloud.log.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$ROOT/scripts/config.sh"

if [ -z "${VOXAMEL_DATA_DIR:-}" ]; then
  if [ "$(id -u)" -eq 0 ]; then VOXAMEL_DATA_DIR=/var/lib/voxamel; else VOXAMEL_DATA_DIR="${XDG_DATA_HOME:-$HOME/.local/share}/voxamel"; fi
fi
DATA=$(realpath -m "$VOXAMEL_DATA_DIR")
PG="$ROOT/scripts/pg.sh"
BIN="$ROOT/build/voxamel-cloud"
PIDFILE="$DATA/cloud.pid"
LOG="$DATA/cloud.log"
SAVED="$DATA/stack.conf"   # the addresses of the running stack, for status/env/stop

listen=$VOXAMEL_CLOUD_LISTEN
public_url=${VOXAMEL_PUBLIC_URL:-}
if [ -z "$public_url" ]; then
  host=${listen%:*}
  case "$host" in ""|0.0.0.0|"[::]"|::) host=127.0.0.1 ;; esac
  public_url="http://$host:${listen##*:}"
fi

cloud_running() { [ -f "$PIDFILE" ] && kill -0 "$(cat "$PIDFILE")" 2>/dev/null; }

saved() { sed -n "s/^$1=//p" "$SAVED" 2>/dev/null; }

# GET /health over bash's /dev/tcp: no client program needed.
healthy() {
  local hostport=${1#http://}
  hostport=${hostport%%/*}
  local host=${hostport%:*} port=${hostport##*:} line=""
  {
    exec 3<>"/dev/tcp/$host/$port" || return 1
    printf 'GET /health HTTP/1.1\r\nHost: %s\r\nConnection: close\r\n\r\n' "$hostport" >&3
    IFS= read -r -t 5 line <&3 || true
    exec 3<&- 3>&-
  } 2>/dev/null
  [[ "$line" == *" 200 "* ]]
}

print_env() {
  local url db key
  url=$(saved url); db=$("$PG" url "$DATA/pg"); key=$(saved publishable_key)
  printf "VOXAMEL_URL=%q\nVOXAMEL_DB_URL=%q\nVOXAMEL_PUBLISHABLE_KEY=%q\nVOXAMEL_SERVICE_KEY=%q\n" \
    "$url" "$db" "$key" "$(cat "$DATA/state/service_key")"
}

case "${1:-}" in
  start)
    [ -x "$BIN" ] || { echo "stack: $BIN is missing (run: make build)" >&2; exit 1; }
    mkdir -p "$DATA"
    chmod 711 "$DATA"
    "$PG" init "$DATA/pg" "$VOXAMEL_PG_PORT" ${VOXAMEL_PG_EPHEMERAL:+--ephemeral}
    "$PG" start "$DATA/pg" "$VOXAMEL_PG_PORT"
    if cloud_running; then
      echo "voxamel-cloud is already running (pid $(cat "$PIDFILE"))."
    else
      mkdir -p "$DATA/state"
      chmod 700 "$DATA/state"
      (umask 077 && touch "$LOG") && chmod 600 "$LOG"  # the service keeps it 0600 and rotates it
      setup_sql="$ROOT/build/voxamel-supabase-setup.sql"
      [ -f "$setup_sql" ] || setup_sql=""
      redirects="${VOXAMEL_AUTH_REDIRECTS:-} ${VOXAMEL_HOSTED_URL:-}"
      db_url=$("$PG" local-url "$DATA/pg")  # the Unix socket: cheaper than TCP for every request
      # Secrets travel in the environment, never on the command line.
      VOXAMEL_DB_URL="$db_url" VOXAMEL_STATE_DIR="$DATA/state" VOXAMEL_SITE_DIR="$ROOT/build/app" \
        VOXAMEL_CLOUD_LISTEN="$listen" VOXAMEL_PUBLIC_URL="$public_url" \
        VOXAMEL_PUBLISHABLE_KEY="$VOXAMEL_DEFAULT_SB_KEY" VOXAMEL_SETUP_SQL="$setup_sql" \
        VOXAMEL_AUTH_REDIRECTS="$redirects" VOXAMEL_LOG_FILE="$LOG" \
        setsid "$BIN" ${VOXAMEL_CLOUD_FLAGS:-} >>"$LOG" 2>&1 </dev/null &
      echo $! >"$PIDFILE"
      printf 'url=%s\npublishable_key=%s\npg_port=%s\n' "$public_url" "$VOXAMEL_DEFAULT_SB_KEY" "$VOXAMEL_PG_PORT" >"$SAVED"
      for _ in $(seq 1 300); do
        if ! cloud_running; then
          echo "stack: voxamel-cloud stopped during start; the end of $LOG:" >&2
          tail -n 15 "$LOG" >&2
          rm -f "$PIDFILE"
          exit 1
        fi
        healthy "$public_url" && break
        sleep 0.1
      done
      healthy "$public_url" || { echo "stack: voxamel-cloud did not answer at $public_url (see $LOG)" >&2; exit 1; }
    fi
    # The server's developer list (app_secrets "dev_emails", read by the database at each call) follows
    # VOXAMEL_DEV_EMAILS at every start; the value travels as a psql variable, quoted by psql.
    PGOPTIONS='-c client_min_messages=warning' "$PG" psql "$DATA/pg" -X -q -v ON_ERROR_STOP=1 \
      -v "dev_emails=${VOXAMEL_DEV_EMAILS:-}" >/dev/null <<'SQL'
select pg_catalog.to_regclass('public.app_secrets') is not null as has_secrets \gset
\if :has_secrets
insert into public.app_secrets (key, value) values ('dev_emails', :'dev_emails')
  on conflict (key) do update set value = excluded.value;
\endif
SQL
    echo "Voxamel stack"
    echo "  page address:     $(saved url)/"
    echo "  database URL:     postgres://postgres:…@127.0.0.1:$(saved pg_port)/postgres (password in $DATA/pg.password)"
    echo "  publishable key:  $(saved publishable_key)"
    echo "  service key:      stored in $DATA/state/service_key"
    echo "  log:              $LOG"
    ;;
  stop)
    if cloud_running; then
      pid=$(cat "$PIDFILE")
      kill -TERM "$pid"
      for _ in $(seq 1 150); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -0 "$pid" 2>/dev/null && kill -KILL "$pid"
    fi
    rm -f "$PIDFILE"
    "$PG" stop "$DATA/pg"
    ;;
  status)
    if cloud_running; then echo "voxamel-cloud: running at $(saved url)/ (pid $(cat "$PIDFILE"))"; else echo "voxamel-cloud: stopped"; fi
    "$PG" status "$DATA/pg" || true
    ;;
  env)
    [ -f "$SAVED" ] && [ -f "$DATA/state/service_key" ] || { echo "stack: not started in $DATA" >&2; exit 1; }
    print_env
    ;;
  *)
    sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
