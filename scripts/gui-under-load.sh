#!/usr/bin/env bash
# Runs the GUI suite several times in a row while busy loops keep every core loaded, to
# show that no test depends on an idle machine. Any failure stops the series.
#
#   scripts/gui-under-load.sh [runs] [build folder]     (defaults: 5, build)
set -uo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
build=${2:-build}

busy=()
stop_busy() { for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null; done; }
trap stop_busy EXIT
for _ in $(seq "$(nproc)"); do
  (while :; do :; done) &
  busy+=($!)
done

for run in $(seq "$runs"); do
  start=$(date +%s)
  if ! scripts/with-display.sh ctest --test-dir "$build" -L gui --output-on-failure; then
    echo "run $run of $runs failed"
    exit 1
  fi
  echo "run $run of $runs passed in $(( $(date +%s) - start )) s with $(nproc) busy loops"
done
