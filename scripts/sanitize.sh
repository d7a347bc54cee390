#!/usr/bin/env bash
# Builds the clock, its unit tests and its GUI tests with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan) and runs them: the unit tests at once, the GUI
# tests on a private X display, where they start the sanitized program. Any report of
# either sanitizer, a leak included, fails the run.
#
#   scripts/sanitize.sh
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-asan
cmake -S . -B "$build" -DPORUMIN_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target unit_tests gui_tests hidpi_tests wine_tests porumin-clock -- --no-print-directory >/dev/null

# Leaks the libraries below the program keep on purpose: caches that live as long as the
# process (fonts, the X connection's tables) and are never handed back.
supp=$build/lsan.supp
cat >"$supp" <<'EOF'
leak:libfontconfig.so
leak:libX11.so
leak:libXft.so
leak:libfreetype.so
leak:libfltk.so
EOF

# The GUI tests start the program through faketime, whose library is loaded before the
# sanitizer's own; that order is fine for what faketime replaces (the clock functions).
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:strict_init_order=1:verify_asan_link_order=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$PWD/$supp:print_suppressions=0

status=0
# Only the targets above are built here: the other test programs' placeholders are left out.
ctest --test-dir "$build" -LE "gui|wine" -E "_NOT_BUILT$" --output-on-failure -j2 || status=1
scripts/with-display.sh ctest --test-dir "$build" -L gui -LE soak --output-on-failure || status=1
exit $status
