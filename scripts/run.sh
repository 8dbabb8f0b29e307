#!/usr/bin/env bash
# `make run`: opens the desktop window on the page (the embedded copy until the local stack exists).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/config.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Không có màn hình đồ hoạ (DISPLAY trống): không mở được cửa sổ Voxamel."
  echo "No graphical display: open build/app/index.html in a browser instead."
  exit 0
fi
args=()
[ -n "${VOXAMEL_HOST_URL:-}" ] && args+=(--url "$VOXAMEL_HOST_URL")
exec build/voxamel "${args[@]}"
