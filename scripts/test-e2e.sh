#!/usr/bin/env bash
# Service and browser tests: node's test runner over tests/e2e and the service test folders, one file
# at a time (two cores; each file starts Chromium and the services it needs).
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(find tests/e2e cloud/tests db/tests -name '*.test.mjs' 2>/dev/null | sort)
exec node --test --test-concurrency=1 "${files[@]}"
