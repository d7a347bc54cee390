#!/usr/bin/env bash
# Runs a Windows GoogleTest program under Wine in a fresh Wine prefix, and exits with its
# status (1 when it printed no summary of a passing run).
#   run-under-wine.sh <prefix folder> <program.exe> [arguments...]
# The prefix is made anew each time (removed first), so no run sees another's registry
# or files. A wineserver started without $DISPLAY keeps a display-less desktop, which is
# all console tests need.
set -euo pipefail

prefix=$1
program=$2
shift 2

# $PORUMIN_WINE names the loader (64-bit programs need wine64); else Wine's launcher.
wine=${PORUMIN_WINE:-$(command -v wine-stable || command -v wine || true)}
wineboot=
[ -z "${PORUMIN_WINE:-}" ] && wineboot=$(command -v wineboot-stable || command -v wineboot || true)
if [ -z "$wine" ]; then
  echo "run-under-wine.sh: no wine or wine-stable on PATH" >&2
  exit 1
fi
wineserver=$(command -v wineserver-stable || command -v wineserver || true)
[ -x /usr/lib/wine/wineserver ] && wineserver=/usr/lib/wine/wineserver

case "$prefix" in
  /*) ;;
  *) prefix=$PWD/$prefix ;;
esac
rm -rf "$prefix"
mkdir -p "$(dirname "$prefix")"

export WINEPREFIX=$prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# The prefix's own server: stop it, whatever happens, so that nothing stays behind.
trap '"$wineserver" -k >/dev/null 2>&1 || true' EXIT

if [ -n "$wineboot" ]; then
  "$wineboot" -i
else
  "$wine" wineboot -i
fi
"$wineserver" -w

# The output is kept to check the GoogleTest program's own summary as well: a process
# that Wine loses on the way, or that ends before it runs any test, can still end with
# status 0. Status 0 counts only with GoogleTest's summary of a passing run that ran at
# least one test.
log=$prefix.log
set +e
"$wine" "$program" "$@" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
set -e
"$wineserver" -w || true
if [ $status -eq 0 ]; then
  if ! grep -Eq '^\[==========\] [1-9][0-9]* tests? from [0-9]+ test suites? ran\.' "$log" ||
    ! grep -q '^\[  PASSED  \] ' "$log" || grep -q '^\[  FAILED  \]' "$log"; then
    echo "run-under-wine.sh: $(basename "$program") ended with status 0 but without" \
      "GoogleTest's summary of a passing run" >&2
    status=1
  fi
fi
exit $status
