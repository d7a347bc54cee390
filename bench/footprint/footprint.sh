#!/usr/bin/env bash
# The whole clock's footprint on a private display: CPU per tick (kernel accounting of all
# its threads), peak resident memory, time to the first frame, and memory after a run ten
# times as long. For comparison, the CPU per tick of a bare X client doing the least a
# shaped clock of five frames a second must (wake, new outline, one picture put) on the
# same display: what the machine itself charges for that.
#   bench/footprint/footprint.sh [TICKS]      (default 100 ticks = 20 s, then 1000 ticks)
set -euo pipefail
cd "$(dirname "$0")/../.."
ticks=${1:-100}
build=${BUILD:-build}
[ -x "$build/porumin-clock" ] && [ -x "$build/bench/firstframe" ] && [ -x "$build/bench/baseline" ] ||
  scripts/build.sh "$build"

exec scripts/with-display.sh bash -c '
  set -euo pipefail
  build=$1 ticks=$2
  work=$(mktemp -d); trap "rm -rf $work" EXIT; cd "$work"
  read -r pid shown first < <("$OLDPWD/$build/bench/firstframe" "$OLDPWD/$build/porumin-clock")
  cpu() { cat /proc/$pid/task/*/schedstat | awk "{s+=\$1} END {print s}"; }
  sleep 1
  c0=$(cpu)
  sleep "$(echo "$ticks * 0.2" | bc -l)"
  c1=$(cpu)
  hwm=$(awk "/VmHWM/ {print \$2}" /proc/$pid/status)
  rss1=$(awk "/VmRSS/ {print \$2}" /proc/$pid/status)
  sleep "$(echo "$ticks * 0.2 * 9" | bc -l)"
  rss10=$(awk "/VmRSS/ {print \$2}" /proc/$pid/status)
  kill "$pid"
  "$OLDPWD/$build/bench/baseline" & base=$!
  sleep 1
  b0=$(cat /proc/$base/task/*/schedstat | awk "{s+=\$1} END {print s}")
  sleep "$(echo "$ticks * 0.2" | bc -l)"
  b1=$(cat /proc/$base/task/*/schedstat | awk "{s+=\$1} END {print s}")
  kill "$base"
  echo "window on the display:        ${shown} ms after start"
  echo "first frame with the hands:   ${first} ms after start (the first tick comes at 200 ms)"
  echo "CPU per tick over $ticks ticks:  $(( (c1 - c0) / ticks / 1000 )) µs (a bare X client doing the least: $(( (b1 - b0) / ticks / 1000 )) µs)"
  echo "peak resident memory:         ${hwm} kB"
  echo "resident after $ticks ticks:     ${rss1} kB; after $((ticks * 10)) ticks: ${rss10} kB"
' _ "$build" "$ticks"
