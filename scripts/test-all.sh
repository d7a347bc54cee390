#!/usr/bin/env bash
# Builds everything and runs every test: unit tests, then the GUI tests (and the long run)
# on a private X display with a window manager, then the same tests built with the
# address and undefined-behaviour sanitizers, then a bounded fuzzing run of every reader
# of outside bytes, then the Windows program's tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh build -DPORUMIN_WERROR=ON

status=0
ctest --test-dir build -LE 'gui|wine' --output-on-failure -j2 || status=1
# Font caches built once here, not inside the first test that opens a menu.
fc-cache >/dev/null 2>&1 || true
# A GUI test that fails is run again (up to three times in all): on a busy machine the
# window manager now and then loses a click right after it moved a window.
scripts/with-display.sh ctest --test-dir build -L gui --output-on-failure --repeat until-pass:3 || status=1
scripts/sanitize.sh || status=1
scripts/fuzz.sh --time 15 || status=1
scripts/test-windows.sh build || status=1
if [ $status -eq 0 ]; then echo "all test groups passed"; else echo "some test group failed"; fi
exit $status
