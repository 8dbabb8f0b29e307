#!/usr/bin/env bash
# Runs every benchmark under tests/bench (node *.bench.mjs, shell *.bench.sh); each prints a table.
set -euo pipefail
cd "$(dirname "$0")/.."
shopt -s nullglob
for f in tests/bench/*.bench.mjs tests/bench/*.bench.sh; do
  echo "== ${f#tests/bench/}"
  case "$f" in
    *.mjs) node "$f" ;;
    *.sh) bash "$f" ;;
  esac
  echo
done
