#!/usr/bin/env bash
# Builds everything and runs every test: unit tests (also built with Clang), then the GUI
# tests (and the long run) on a private X display with a window manager, then the same
# tests built with the address and undefined-behaviour sanitizers, then a bounded fuzzing
# run of every reader of outside bytes, then the Windows program's tests under Wine, then
# installing and removing the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
# Warnings are errors here, with GCC at its strongest optimisation and with Clang.
scripts/build.sh build -DCMAKE_BUILD_TYPE=Release -DPORUMIN_WERROR=ON

status=0
ctest --test-dir build -LE 'gui|wine' --output-on-failure -j2 || status=1
# Clang's warnings come from its front end: unoptimised, its build takes a third less time.
CC=clang CXX=clang++ cmake -S . -B build-clang -DCMAKE_BUILD_TYPE=Debug -DPORUMIN_WERROR=ON >/dev/null
cmake --build build-clang -j"$(nproc)" --target porumin-clock unit_tests -- --no-print-directory >/dev/null &&
  build-clang/tests/unit_tests --gtest_brief=1 || status=1
# Font caches built once here, not inside the first test that opens a menu.
fc-cache >/dev/null 2>&1 || true
scripts/with-desktop.sh openbox ctest --test-dir build -L gui --output-on-failure || status=1
scripts/sanitize.sh || status=1
scripts/fuzz.sh --time 15 || status=1
scripts/test-windows.sh build || status=1
scripts/test-install.sh || status=1
if [ $status -eq 0 ]; then echo "all test groups passed"; else echo "some test group failed"; fi
exit $status
