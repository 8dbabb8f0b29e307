#!/usr/bin/env bash
# Service and browser tests: one throwaway stack (PostgreSQL + voxamel-cloud on free loopback ports)
# and one Chromium serve the whole run; their addresses are exported (scripts/stack.sh env,
# VOXAMEL_BROWSER_WS) for tests/lib/services.mjs and tests/lib/browser.mjs.
# The test files run in two lanes side by side (two cores), each lane one file at a time. The files
# that use the shared stack change its database (triggers, schema reloads), so they run one after
# another in the first lane; the others (their own page server or their own PostgreSQL) are taken
# from a queue by whichever lane is free. The second lane's report follows the first's. The stack, the browser and their files are removed at
# the end, also when a test fails or the run is interrupted.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(find tests/e2e cloud/tests db/tests -name '*.test.mjs' 2>/dev/null | sort)
[ "${#files[@]}" -gt 0 ] || exit 0
stack_files=() other_files=()
for f in "${files[@]}"; do
  if grep -q 'startStack' "$f"; then stack_files+=("$f"); else other_files+=("$f"); fi
done

free_port() { node -e 'const s=require("net").createServer().listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})'; }
tmp=$(mktemp -d "${TMPDIR:-/tmp}/voxamel-e2e.XXXXXX")
chmod 755 "$tmp"  # the postgres user must reach the cluster inside it
export VOXAMEL_DATA_DIR="$tmp" VOXAMEL_PG_EPHEMERAL=1
export VOXAMEL_CLOUD_LISTEN="127.0.0.1:$(free_port)" VOXAMEL_PG_PORT="$(free_port)"
browser_pid='' lane_pid=''
cleanup() {
  [ -z "$lane_pid" ] || kill "$lane_pid" 2>/dev/null || true
  [ -z "$browser_pid" ] || kill "$browser_pid" 2>/dev/null || true
  scripts/stack.sh stop >/dev/null 2>&1 || true
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The browser starts while the stack does. Its stdin is a pipe this script holds: it also ends when
# the script dies without cleaning up.
exec {browser_in}> >(exec node tests/lib/browser-server.mjs >"$tmp/browser-ws")
browser_pid=$!
scripts/stack.sh start >/dev/null
eval "$(scripts/stack.sh env | sed 's/^/export /')"  # values are quoted for the shell (printf %q)
for _ in $(seq 600); do
  [ -s "$tmp/browser-ws" ] && break
  kill -0 "$browser_pid" 2>/dev/null || { echo "test-e2e: Chromium did not start" >&2; exit 1; }
  sleep 0.1
done
VOXAMEL_BROWSER_WS=$(head -n1 "$tmp/browser-ws")
[ -n "$VOXAMEL_BROWSER_WS" ] || { echo "test-e2e: Chromium did not start in time" >&2; exit 1; }
export VOXAMEL_BROWSER_WS

# The files that need no shared stack wait in one queue; each lane takes the next when it is free.
echo 0 >"$tmp/queue.next"
next_free() {
  local lock i
  exec {lock}>"$tmp/queue.lock"
  flock "$lock"
  i=$(<"$tmp/queue.next")
  echo $((i + 1)) >"$tmp/queue.next"
  exec {lock}>&-
  ((i < ${#other_files[@]})) && echo "${other_files[$i]}"
}
# lane LOG FILE...: runs the given files, then files from the queue, one at a time; fails if one did.
lane() {
  local log=$1 failed=0 f
  shift
  for f in "$@"; do node --test "$f" >>"$log" 2>&1 || failed=1; done
  while f=$(next_free); do node --test "$f" >>"$log" 2>&1 || failed=1; done
  return $failed
}

lane "$tmp/lane.log" &
lane_pid=$!
status=0 lane_status=0
lane /dev/stdout "${stack_files[@]}" || status=1
wait "$lane_pid" || lane_status=1
lane_pid=''
echo "== the second lane"
cat "$tmp/lane.log"
exec {browser_in}>&-
((status == 0 && lane_status == 0)) || { echo "== service and browser tests: FAILED (see the files marked 'not ok' above)"; exit 1; }
