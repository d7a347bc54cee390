#!/usr/bin/env bash
# Installs what the clock needs, builds it (the program alone: no tests) and starts it.
# Without a display it runs on a private one for a few seconds and saves a screenshot.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh run
scripts/build.sh --target porumin-clock build -DPORUMIN_BUILD_TESTS=OFF
clock="$PWD/build/porumin-clock"

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  exec "$clock"
fi

shot="$PWD/build/screenshot.png"
scripts/with-display.sh bash -c '
  "$1" & pid=$!
  sleep 3
  import -window root -crop 280x300+0+0 "$2"
  kill "$pid"; wait "$pid" 2>/dev/null || true
' _ "$clock" "$shot"
echo "No display here: ran the clock on a private one and saved a screenshot to $shot"
