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
# -O1 with line tables only (-g1), as the sanitizers' own advice goes: reports still name
# the file and line, and the build takes less than half the time it takes at -O2 -g.
flags="-O1 -g1 -DNDEBUG"
cmake -S . -B "$build" -DPORUMIN_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" >/dev/null
cmake --build "$build" -j2 --target unit_tests gui_tests hidpi_tests wm_tests monitor_tests wine_tests porumin-clock \
  shipped_probe_faults shipped_probe_design_text -- --no-print-directory >/dev/null

. scripts/lib/sanitizer-env.sh
sanitizer_env "$build"

status=0
# Only the targets above are built here: the other test programs' placeholders are left out.
ctest --test-dir "$build" -LE "gui|wine" -E "_NOT_BUILT$" --output-on-failure -j2 || status=1
scripts/with-desktop.sh openbox ctest --test-dir "$build" "${sanitized_gui_tests[@]}" \
  --output-on-failure || status=1
exit $status
