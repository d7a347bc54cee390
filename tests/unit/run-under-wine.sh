#!/usr/bin/env bash
# Runs a Windows test program under Wine in a fresh Wine prefix, and exits with its status.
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

# The output is kept to check a GoogleTest program's own summary as well: a process
# that Wine loses on the way can still end with status 0.
log=$prefix.log
set +e
"$wine" "$program" "$@" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
set -e
"$wineserver" -w || true
if [ $status -eq 0 ] && grep -q '^\[==========\] Running' "$log"; then
  if ! grep -q '^\[  PASSED  \]' "$log" || grep -q '^\[  FAILED  \]' "$log"; then
    echo "run-under-wine.sh: the test program ended without a passing summary" >&2
    status=1
  fi
fi
exit $status
