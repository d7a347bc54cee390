#!/usr/bin/env bash
# Without an X display the clock says so in one line on stderr and exits non-zero,
# writing nothing.
set -u
clock=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# A clock that waits for a display instead of giving up fails here, by name, not by
# holding up the tests.
limit=20
DISPLAY=:9876 timeout -k 5 "$limit" "$clock" >out.txt 2>err.txt
status=$?
case $status in
  124 | 137) echo "$(basename "$clock") did not end within $limit s without a display"; exit 1 ;;
esac
[ "$status" -ne 0 ] || { echo "exit status was 0"; exit 1; }
[ "$(wc -l <err.txt)" -eq 1 ] || { echo "stderr:"; cat err.txt; exit 1; }
grep -q "display" err.txt || { cat err.txt; exit 1; }
[ ! -s out.txt ] || { echo "stdout not empty"; exit 1; }
[ "$(ls -A | wc -l)" -eq 2 ] || { ls -A; exit 1; }
echo "1 passed, 0 failed"
