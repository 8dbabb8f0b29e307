#!/usr/bin/env bash
# Service and browser tests: one throwaway stack (PostgreSQL + voxamel-cloud on free loopback ports)
# serves the whole run; its addresses are exported (scripts/stack.sh env) for tests/lib/services.mjs.
# Then node's test runner goes over tests/e2e and the service test folders, one file at a time (two
# cores; each file starts Chromium and the services it needs). The stack is stopped and removed at
# the end, also when a test fails or the run is interrupted.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(find tests/e2e cloud/tests db/tests -name '*.test.mjs' 2>/dev/null | sort)
[ "${#files[@]}" -gt 0 ] || exit 0

free_port() { node -e 'const s=require("net").createServer().listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})'; }
tmp=$(mktemp -d "${TMPDIR:-/tmp}/voxamel-e2e.XXXXXX")
chmod 755 "$tmp"  # the postgres user must reach the cluster inside it
export VOXAMEL_DATA_DIR="$tmp" VOXAMEL_PG_EPHEMERAL=1
export VOXAMEL_CLOUD_LISTEN="127.0.0.1:$(free_port)" VOXAMEL_PG_PORT="$(free_port)"
cleanup() {
  scripts/stack.sh stop >/dev/null 2>&1 || true
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

scripts/stack.sh start >/dev/null
eval "$(scripts/stack.sh env | sed 's/^/export /')"  # values are quoted for the shell (printf %q)

node --test --test-concurrency=1 "${files[@]}"
