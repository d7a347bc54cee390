#!/usr/bin/env bash
# Configures and builds everything into ./build (or $1); further arguments go to cmake's
# configure step (the test command adds -DPORUMIN_WERROR=ON).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
