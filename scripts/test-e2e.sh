#!/usr/bin/env bash
# Service and browser tests: throwaway stacks (PostgreSQL + voxamel-cloud on free loopback ports) and
# one Chromium serve the whole run; a stack's addresses are exported (scripts/stack.sh env,
# VOXAMEL_BROWSER_WS) for tests/lib/services.mjs and tests/lib/browser.mjs.
# The test files run in lanes side by side (E2E_LANES, default 2: one per core; a third lane, with a
# third stack, took 276 s against 294 s here, too little for the extra contention), each lane one
# file at a time, taking the next file from one queue (the longest of the last run first,
# build/e2e-times). Each lane has a stack of its own: the files that use the shared
# stack (a startStack call without `private: true`) change its database (triggers, schema reloads),
# so a stack never serves two files at once, and the lanes stay evenly loaded. The other lanes'
# reports follow the first's, then a table of seconds per file. The stacks, the browser and their
# files are removed at the end, also when a test fails or the run is interrupted.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(find tests/e2e cloud/tests db/tests -name '*.test.mjs' 2>/dev/null | sort)
[ "${#files[@]}" -gt 0 ] || exit 0
lanes=${E2E_LANES:-2}
times_file=build/e2e-times
if [ -s "$times_file" ]; then
  # the queue by the last run's seconds, longest first; a file not timed yet counts as long
  mapfile -t files < <(for f in "${files[@]}"; do
    printf '%s\t%s\n' "$(awk -F'\t' -v f="$f" '$3 == f { s = $2 } END { print (s == "" ? 9999 : s) }' "$times_file")" "$f"
  done | sort -t$'\t' -k1,1nr -k2,2 | cut -f2)
fi

free_port() { node -e 'const s=require("net").createServer().listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})'; }
tmp=$(mktemp -d "${TMPDIR:-/tmp}/voxamel-e2e.XXXXXX")
chmod 755 "$tmp"  # the postgres user must reach the clusters inside it
export VOXAMEL_PG_EPHEMERAL=1
# lane N's stack lives in $tmp/stackN, on two ports of its own
ports=()
while ((${#ports[@]} < 2 * lanes)); do
  p=$(free_port)
  [[ " ${ports[*]} " == *" $p "* ]] || ports+=("$p")
done
stack_dir() { echo "$tmp/stack$1"; }
# stack N ARGS...: scripts/stack.sh for lane N's stack
stack() {
  local n=$1
  shift
  VOXAMEL_DATA_DIR=$(stack_dir "$n") VOXAMEL_CLOUD_LISTEN="127.0.0.1:${ports[2 * n - 2]}" VOXAMEL_PG_PORT="${ports[2 * n - 1]}" \
    scripts/stack.sh "$@"
}
browser_pid='' lane_pids=()
cleanup() {
  for pid in "${lane_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  [ -z "$browser_pid" ] || kill "$browser_pid" 2>/dev/null || true
  for ((n = 1; n <= lanes; n++)); do stack "$n" stop >/dev/null 2>&1 || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The browser starts while the stack does. Its stdin is a pipe this script holds: it also ends when
# the script dies without cleaning up.
exec {browser_in}> >(exec node tests/lib/browser-server.mjs >"$tmp/browser-ws")
browser_pid=$!
# the lanes' stacks start side by side; each lane's files see only their own (stack.env)
stack_pids=()
for ((n = 1; n <= lanes; n++)); do
  (mkdir -p "$(stack_dir "$n")" && chmod 755 "$(stack_dir "$n")" && stack "$n" start >/dev/null &&
    { stack "$n" env && printf 'VOXAMEL_DATA_DIR=%q\n' "$(stack_dir "$n")"; } >"$(stack_dir "$n")/stack.env") &
  stack_pids+=($!)
done
for pid in "${stack_pids[@]}"; do wait "$pid" || { echo "test-e2e: a stack did not start" >&2; exit 1; }; done
for _ in $(seq 600); do
  [ -s "$tmp/browser-ws" ] && break
  kill -0 "$browser_pid" 2>/dev/null || { echo "test-e2e: Chromium did not start" >&2; exit 1; }
  sleep 0.1
done
VOXAMEL_BROWSER_WS=$(head -n1 "$tmp/browser-ws")
[ -n "$VOXAMEL_BROWSER_WS" ] || { echo "test-e2e: Chromium did not start in time" >&2; exit 1; }
export VOXAMEL_BROWSER_WS

# One queue of files; each lane takes the next when it is free.
echo 0 >"$tmp/queue.next"
next_free() {
  local lock i
  exec {lock}>"$tmp/queue.lock"
  flock "$lock"
  i=$(<"$tmp/queue.next")
  echo $((i + 1)) >"$tmp/queue.next"
  exec {lock}>&-
  ((i < ${#files[@]})) && echo "${files[$i]}"
}
# lane LOG N: runs files from the queue, one at a time, on lane N's stack; fails if one did.
lane() {
  local log=$1 name=$2 failed=0 f
  set -a
  # shellcheck disable=SC1090 # values quoted for the shell by stack.sh (printf %q)
  source "$(stack_dir "$name")/stack.env"
  set +a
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
(lane /dev/stdout 1) || status=1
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
  # the stacks' service logs (they hold no secret) say what the service saw
  for ((n = 1; n <= lanes; n++)); do
    cp "$(stack_dir "$n")/cloud.log" "build/e2e-cloud-$n.log" 2>/dev/null &&
      { echo "== the end of lane $n's voxamel-cloud log (build/e2e-cloud-$n.log)"; tail -n 40 "build/e2e-cloud-$n.log"; }
  done
  echo "== service and browser tests: FAILED (see the files marked 'not ok' above)"
  exit 1
fi
