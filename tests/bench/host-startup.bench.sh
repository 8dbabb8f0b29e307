#!/usr/bin/env bash
# Desktop host: time from start to the window shown and to the embedded page loaded, and resident
# memory once the page is loaded (the program alone and with its web and network processes).
# Runs build/voxamel under its own Xvfb display. Prints one table.
set -euo pipefail
cd "$(dirname "$0")/../.."
RUNS=${RUNS:-5}
BIN=build/voxamel
[ -x "$BIN" ] || { echo "build/voxamel is missing: run make build first" >&2; exit 1; }

if [ -z "${VOXAMEL_BENCH_IN_X:-}" ]; then
  exec env VOXAMEL_BENCH_IN_X=1 xvfb-run -a -s "-screen 0 1920x1200x24 -nolisten tcp" bash "$0" "$@"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config NO_AT_BRIDGE=1
export G_MESSAGES_DEBUG=voxamel

rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
# proportional set size: shared pages split between the processes that map them
pss_kib() { awk '/^Pss:/ {print $2}' "/proc/$1/smaps_rollup" 2>/dev/null || echo 0; }
children() { ps -o pid= --ppid "$1" 2>/dev/null | tr -d ' '; }
ms_now() { date +%s%3N; }
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : int((a[NR/2]+a[NR/2+1])/2)}'; }

: >"$work/shown" ; : >"$work/window" ; : >"$work/loaded" ; : >"$work/rss" ; : >"$work/total" ; : >"$work/pss"
: >"$work/web" ; : >"$work/blank"
# the window's web process (its command name is cut to 15 characters)
web_pid() { for c in $(children "$1"); do [[ $(cat "/proc/$c/comm" 2>/dev/null) == WebKitWebProces* ]] && echo "$c"; done | head -1; }
PAGE_TARGET_MIB=60
for i in $(seq "$RUNS"); do
  log=$work/run$i.log; : >"$log"
  t0=$(ms_now)
  "$BIN" >"$log" 2>&1 &
  pid=$!
  # outside view: until the window is mapped on the display
  until xdotool search --onlyvisible --pid "$pid" --name 'Trợ lý ôn thi' >/dev/null 2>&1; do sleep 0.01; done
  echo $(( $(ms_now) - t0 )) >>"$work/window"
  until grep -q 'page loaded after' "$log"; do sleep 0.02; done
  sleep 1  # let the page settle before reading memory
  sed -n 's/.*window shown after \([0-9]*\) ms.*/\1/p' "$log" >>"$work/shown"
  sed -n 's/.*page loaded after \([0-9]*\) ms.*/\1/p' "$log" >>"$work/loaded"
  own=$(rss_kib "$pid"); total=$own; pss=$(pss_kib "$pid")
  for c in $(children "$pid"); do total=$(( total + $(rss_kib "$c") )); pss=$(( pss + $(pss_kib "$c") )); done
  echo $(( own / 1024 )) >>"$work/rss"; echo $(( total / 1024 )) >>"$work/total"; echo $(( pss / 1024 )) >>"$work/pss"
  echo $(( $(pss_kib "$(web_pid "$pid")") / 1024 )) >>"$work/web"
  kill "$pid"; wait "$pid" 2>/dev/null || true
done

# The same window showing an empty page instead (served from a local address): what the web process
# costs without the page, so that the page's own cost is the difference.
node -e "require('http').createServer((q, s) => { s.setHeader('content-type', 'text/html; charset=utf-8'); s.end('<!doctype html><html lang=\"vi\"><title>x</title></html>'); }).listen(0, '127.0.0.1', function () { require('fs').writeFileSync(process.argv[1], String(this.address().port)); })" "$work/port" &
blank_server=$!
trap 'kill $blank_server 2>/dev/null; rm -rf "$work"' EXIT
until [ -s "$work/port" ]; do sleep 0.02; done
for i in $(seq "$RUNS"); do
  log=$work/blank$i.log; : >"$log"
  "$BIN" --url "http://127.0.0.1:$(cat "$work/port")/" >"$log" 2>&1 &
  pid=$!
  until grep -q 'page loaded after' "$log"; do sleep 0.02; done
  sleep 1
  echo $(( $(pss_kib "$(web_pid "$pid")") / 1024 )) >>"$work/blank"
  kill "$pid"; wait "$pid" 2>/dev/null || true
done

printf '%-52s %10s\n' "host start-up (median of $RUNS runs)" "value"
printf '%-52s %7s ms\n' "window shown, measured in the program" "$(median <"$work/shown")"
printf '%-52s %7s ms\n' "window mapped, measured from outside (exec to map)" "$(median <"$work/window")"
printf '%-52s %7s ms\n' "embedded page loaded" "$(median <"$work/loaded")"
printf '%-52s %7s MiB\n' "resident memory, program" "$(median <"$work/rss")"
printf '%-52s %7s MiB\n' "resident memory, program + web + network process" "$(median <"$work/total")"
printf '%-52s %7s MiB\n' "  the same as proportional set size (PSS)" "$(median <"$work/pss")"
web=$(median <"$work/web"); blank=$(median <"$work/blank"); own=$(( web - blank ))
printf '%-52s %7s MiB\n' "web process PSS, the page" "$web"
printf '%-52s %7s MiB\n' "web process PSS, an empty page in the same window" "$blank"
printf '%-52s %7s MiB   target <= %s MiB: %s\n' "the page's own cost (difference)" "$own" "$PAGE_TARGET_MIB" "$( ((own <= PAGE_TARGET_MIB)) && echo met || echo 'NOT met')"
