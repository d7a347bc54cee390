#!/usr/bin/env bash
# Runs the GUI suite several times in a row while busy loops keep every core loaded, to
# show that no test depends on an idle machine. Any failure stops the series.
#
#   scripts/gui-under-load.sh [--sanitized] [runs] [build folder]     (defaults: 5, build)
#
# --sanitized: the sanitized GUI suite, from build-asan unless a folder is given, run as
#              scripts/sanitize.sh runs it (which builds that folder).
set -uo pipefail
cd "$(dirname "$0")/.."
sanitized=0
if [[ ${1-} == --sanitized ]]; then
  sanitized=1
  shift
fi
runs=${1:-5}
tests=(-L gui)
if [[ $sanitized == 1 ]]; then
  build=${2:-build-asan}
  . scripts/lib/sanitizer-env.sh
  sanitizer_env "$build" || exit 1
  tests=("${sanitized_gui_tests[@]}")
else
  build=${2:-build}
fi

busy=()
stop_busy() { for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null; done; }
trap stop_busy EXIT
for _ in $(seq "$(nproc)"); do
  (while :; do :; done) &
  busy+=($!)
done

for run in $(seq "$runs"); do
  start=$(date +%s)
  if ! scripts/with-desktop.sh openbox ctest --test-dir "$build" "${tests[@]}" \
    --output-on-failure; then
    echo "run $run of $runs failed"
    exit 1
  fi
  echo "run $run of $runs passed in $(( $(date +%s) - start )) s with $(nproc) busy loops"
done
