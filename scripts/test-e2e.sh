#!/usr/bin/env bash
# Service and browser tests: one throwaway stack (PostgreSQL + voxamel-cloud on free loopback ports)
# and one Chromium serve the whole run; their addresses are exported (scripts/stack.sh env,
# VOXAMEL_BROWSER_WS) for tests/lib/services.mjs and tests/lib/browser.mjs.
# The test files run in lanes side by side (E2E_LANES, default 2: one per core; a third lane was no
# faster here, 286 s against 271 s), each lane one file at a time. The files that
# use the shared stack (a startStack call without `private: true`) change its database (triggers, schema reloads), so they run one after another
# in the first lane; the others (their own page server or their own PostgreSQL) are taken from a queue
# by whichever lane is free, the longest of the last run first (build/e2e-times). The other lanes'
# reports follow the first's, then a table of seconds per file. The stack, the browser and their files
# are removed at the end, also when a test fails or the run is interrupted.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(find tests/e2e cloud/tests db/tests -name '*.test.mjs' 2>/dev/null | sort)
[ "${#files[@]}" -gt 0 ] || exit 0
stack_files=() other_files=()
for f in "${files[@]}"; do
  # a startStack( call without { private: true } uses the shared stack
  if perl -0ne 'exit(/startStack\((?!\s*\{\s*private:\s*true)/ ? 0 : 1)' "$f"; then stack_files+=("$f"); else other_files+=("$f"); fi
done
lanes=${E2E_LANES:-2}
times_file=build/e2e-times
if [ -s "$times_file" ]; then
  # the queue by the last run's seconds, longest first; a file not timed yet counts as long
  mapfile -t other_files < <(for f in "${other_files[@]}"; do
    printf '%s\t%s\n' "$(awk -F'\t' -v f="$f" '$3 == f { s = $2 } END { print (s == "" ? 9999 : s) }' "$times_file")" "$f"
  done | sort -t$'\t' -k1,1nr -k2,2 | cut -f2)
fi

free_port() { node -e 'const s=require("net").createServer().listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})'; }
tmp=$(mktemp -d "${TMPDIR:-/tmp}/voxamel-e2e.XXXXXX")
chmod 755 "$tmp"  # the postgres user must reach the cluster inside it
export VOXAMEL_DATA_DIR="$tmp" VOXAMEL_PG_EPHEMERAL=1
export VOXAMEL_CLOUD_LISTEN="127.0.0.1:$(free_port)" VOXAMEL_PG_PORT="$(free_port)"
browser_pid='' lane_pids=()
cleanup() {
  for pid in "${lane_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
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
  local log=$1 name=$2 failed=0 f
  shift 2
  for f in "$@"; do run_file "$log" "$name" "$f" || failed=1; done
  while f=$(next_free); do run_file "$log" "$name" "$f" || failed=1; done
  return $failed
}
# run_file LOG LANE FILE: one test file; its wall time goes to the timing table printed at the end.
run_file() {
  local start=${EPOCHREALTIME/./} rc=0
  node --test "$3" >>"$1" 2>&1 || rc=1
  printf '%s\t%s\t%s\n' "$2" $(((${EPOCHREALTIME/./} - start) / 1000000)) "$3" >>"$tmp/times"
  return $rc
}

run_start=${EPOCHREALTIME/./}
lane_pids=()
for ((n = 2; n <= lanes; n++)); do
  lane "$tmp/lane$n.log" "$n" &
  lane_pids+=($!)
done
status=0
lane /dev/stdout 1 "${stack_files[@]}" || status=1
for pid in "${lane_pids[@]}"; do wait "$pid" || status=1; done
lane_pids=()
for ((n = 2; n <= lanes; n++)); do
  echo "== lane $n"
  cat "$tmp/lane$n.log"
done
echo "== seconds per file (lane, seconds, file), $(((${EPOCHREALTIME/./} - run_start) / 1000000)) s in all"
awk -F'\t' '{t[$1] += $2} END {for (l in t) printf "lane %s: %d s\n", l, t[l]}' "$tmp/times" | sort
sort -t$'\t' -k2,2nr "$tmp/times" | head -n 12
mkdir -p build && cp "$tmp/times" "$times_file"
exec {browser_in}>&-
if ((status != 0)); then
  # the shared stack's service log (it holds no secret) says what the service saw
  cp "$tmp/cloud.log" build/e2e-cloud.log 2>/dev/null && { echo "== the end of the shared voxamel-cloud log (build/e2e-cloud.log)"; tail -n 40 build/e2e-cloud.log; }
  echo "== service and browser tests: FAILED (see the files marked 'not ok' above)"
  exit 1
fi
