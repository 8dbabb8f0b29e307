#!/usr/bin/env bash
# Installs everything the build, the run and the tests need: Debian packages, then the npm packages
# pinned by package-lock.json. Safe to run again; silent when nothing is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  # build
  build-essential cmake pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev
  brotli libbrotli-dev
  libboost-dev libpq-dev libssl-dev nlohmann-json3-dev
  googletest libgtest-dev libgmock-dev
  # run
  postgresql-15 postgresql-client-15
  # tests and benchmarks
  postgresql-15-pgtap
  chromium chromium-headless-shell xvfb xauth xdotool x11-utils openbox
  fonts-noto-core fonts-dejavu-core
  wrk
  poppler-utils
  nodejs npm
)

# One dpkg-query for all packages: what is installed.
declare -A installed=()
while read -r name status; do
  if [ "$status" = "install ok installed" ]; then installed[$name]=1; fi
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${PACKAGES[@]}" 2>/dev/null || true)
missing=()
for p in "${PACKAGES[@]}"; do
  # nodejs/npm may come from outside Debian (the machine's own Node.js): accept a working command.
  case "$p" in
    nodejs) command -v node >/dev/null 2>&1 && continue ;;
    npm) command -v npm >/dev/null 2>&1 && continue ;;
  esac
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "deps: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  # The Debian PostgreSQL package would create and start a default cluster; ours are private.
  if [ ! -e /etc/postgresql-common/createcluster.conf ] || ! grep -q '^create_main_cluster *= *false' /etc/postgresql-common/createcluster.conf; then
    $SUDO mkdir -p /etc/postgresql-common
    echo 'create_main_cluster = false' | $SUDO tee -a /etc/postgresql-common/createcluster.conf >/dev/null
  fi
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# npm packages, only when the lock file changed since the last install.
stamp=node_modules/.voxamel-lock
if [ ! -f "$stamp" ] || ! cmp -s package-lock.json "$stamp"; then
  echo "deps: npm ci"
  npm ci --no-audit --no-fund --loglevel=error
  cp package-lock.json "$stamp"
fi
