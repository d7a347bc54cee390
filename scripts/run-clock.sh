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
scripts/with-desktop.sh openbox bash -c '
  "$1" & pid=$!
  # The picture is taken once the clock'"'"'s window is on the screen, however long a slow
  # machine takes to get there, and from where the window manager put it.
  deadline=$((SECONDS + 60)) crop=
  while [ -z "$crop" ]; do
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "The clock ended before its window showed" >&2; exit 1
    fi
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "The clock'"'"'s window did not show within 60 s" >&2; kill "$pid"; exit 1
    fi
    sleep 0.2
    for id in $(xwininfo -root -tree | awk '"'"'/\("porumin-clock" "Porumin-clock"\)/ { print $1 }'"'"'); do
      crop=$(xwininfo -id "$id" | awk '"'"'
        /Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
        /Width:/ { w = $NF } /Height:/ { h = $NF } /Map State:/ { viewable = ($NF == "IsViewable") }
        END { if (viewable) print w "x" h "+" x "+" y }'"'"')
      [ -n "$crop" ] && break
    done
  done
  sleep 1  # a few ticks: the legs and eyes have moved, the hands are drawn
  import -window root -crop "$crop" +repage "$2"
  kill "$pid"; wait "$pid" 2>/dev/null || true
' _ "$clock" "$shot"
echo "No display here: ran the clock on a private one and saved a screenshot to $shot"
