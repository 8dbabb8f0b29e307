#!/usr/bin/env bash
# `make run`: starts the local stack (PostgreSQL and voxamel-cloud, see scripts/stack.sh), then opens
# the desktop window on the page the service serves. Without a display it prints the address to
# open in a browser. Ctrl-C (or closing the window) stops what this command started.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/config.sh

started=0
if ! scripts/stack.sh status 2>/dev/null | grep -q '^voxamel-cloud: running'; then
  started=1
fi
stop() {
  if [ "$started" -eq 1 ]; then
    echo
    echo "Đang dừng Voxamel..."
    scripts/stack.sh stop || true
  fi
}
trap stop EXIT
trap 'exit 130' INT TERM

scripts/stack.sh start
url="$(eval "$(scripts/stack.sh env)"; echo "$VOXAMEL_URL")/"
[ -n "${VOXAMEL_HOST_URL:-}" ] && url=$VOXAMEL_HOST_URL

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  build/voxamel --url "$url"
else
  echo
  echo "Không có màn hình đồ hoạ: mở $url trong trình duyệt."
  echo "No graphical display: open $url in a browser. Ctrl-C stops everything."
  sleep infinity &
  wait $!
fi
