#!/usr/bin/env bash
# Runs every benchmark under tests/bench (node *.bench.mjs, shell *.bench.sh); each prints a table.
set -euo pipefail
cd "$(dirname "$0")/.."
shopt -s nullglob
# the full browser, as a person runs it (the tests use the lighter headless shell, tests/lib/browser.mjs)
export CHROMIUM_PATH=${CHROMIUM_PATH:-/usr/bin/chromium}
failed=()
for f in tests/bench/*.bench.mjs tests/bench/*.bench.sh; do
  echo "== ${f#tests/bench/}"
  case "$f" in
    *.mjs) node "$f" || failed+=("${f#tests/bench/}") ;;
    *.sh) bash "$f" || failed+=("${f#tests/bench/}") ;;
  esac
  echo
done
if ((${#failed[@]})); then
  echo "benchmarks that did not finish: ${failed[*]}"
  exit 1
fi
