#!/usr/bin/env bash
# Configures and builds into ./build (or DIR); further arguments go to cmake's configure
# step (the test command adds -DPORUMIN_WERROR=ON).
#
#   scripts/build.sh [--target T] [DIR] [cmake configure arguments...]
#
# Everything is built, the tests and benchmarks too, unless the arguments say
# -DPORUMIN_BUILD_TESTS=OFF; --target T builds only T and what it needs.
set -euo pipefail
cd "$(dirname "$0")/.."
target=()
if [ "${1-}" = --target ]; then
  [ $# -ge 2 ] || { echo "usage: $0 [--target T] [DIR] [cmake arguments...]" >&2; exit 2; }
  target=(--target "$2")
  shift 2
fi
build=${1:-build}
shift || true
# The tests are asked for by name: a folder last configured without them (by the run
# command) gets them back.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPORUMIN_BUILD_TESTS=ON "$@" >/dev/null
cmake --build "$build" -j"$(nproc)" "${target[@]}"
