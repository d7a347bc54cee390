#!/usr/bin/env bash
# Builds the fuzz targets (tests/fuzz) with clang into build-fuzz and runs each for a
# bounded time, two at a time, starting from its committed seed corpus. Inputs that
# found new paths go to a scratch corpus, never into the committed one. A crash, a
# leak, undefined behaviour or a broken property fails the run and leaves the input in
# build-fuzz/findings/<target>/; replay it with build-fuzz/fuzz_<target> <file>.
#
#   scripts/fuzz.sh [--time SECONDS] [--seeds] [TARGET...]
#
# --time   seconds per target (default 15)
# --seeds  write the seed corpora anew from the project's files first
# TARGET   statefile region formdata bmp color cmdline registry (default: all)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=15
seeds=0
targets=()
while [[ $# -gt 0 ]]; do
  case $1 in
    --time) seconds=${2:?--time needs a number}; shift 2 ;;
    --seeds) seeds=1; shift ;;
    -*) echo "usage: $0 [--time SECONDS] [--seeds] [TARGET...]" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
[[ ${#targets[@]} -gt 0 ]] || targets=(statefile region formdata bmp color cmdline registry)

if ! command -v clang++ >/dev/null; then
  echo "$0: clang++ not found; install the package clang" >&2
  exit 127
fi

build=$PWD/build-fuzz
CXX=clang++ cmake -S tests/fuzz -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if ! cmake --build "$build" -j2 >"$build/build.log" 2>&1; then
  tail -40 "$build/build.log" >&2
  exit 1
fi
[[ $seeds == 1 ]] && "$build/make_seeds" tests/fuzz/corpus

# One target: prints one line, returns non-zero on a finding.
fuzz_one() {
  local t=$1 run=$build/run/$1
  rm -rf "$run" "$build/findings/$t"
  mkdir -p "$run/corpus" "$build/findings/$t"
  local status=0
  "$build/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/findings/$t/" \
    "$run/corpus" "$PWD/tests/fuzz/corpus/$t" >"$run/log" 2>&1 || status=$?
  local runs cov
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$run/log")
  cov=$(grep -o 'cov: [0-9]*' "$run/log" | tail -1 | cut -d' ' -f2)
  if [[ $status -eq 0 ]]; then
    printf 'fuzz %-10s ok      %9s inputs, %5s edges\n' "$t" "${runs:-?}" "${cov:-?}"
  else
    printf 'fuzz %-10s FAILED  (exit %d), input in %s:\n' "$t" "$status" "build-fuzz/findings/$t/"
    grep -m1 -B2 -A12 -E 'ERROR|property failed|runtime error' "$run/log" | sed 's/^/    /'
  fi
  return $status
}

# Two at a time: the machine has two cores.
pids=()
names=()
failed=0
for t in "${targets[@]}"; do
  [[ -x $build/fuzz_$t ]] || { echo "$0: no target '$t'" >&2; exit 2; }
  if [[ ${#pids[@]} -ge 2 ]]; then
    wait "${pids[0]}" || failed=$((failed + 1))
    pids=("${pids[@]:1}")
  fi
  fuzz_one "$t" &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p" || failed=$((failed + 1)); done

total=${#targets[@]}
echo "$((total - failed)) passed, $failed failed"
[[ $failed -eq 0 ]]
