#!/usr/bin/env bash
# Builds the fuzz targets (clang++, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer)
# in build-fuzz and runs each for SECONDS (0: until interrupted), starting from the seed corpus
# in fuzz/corpus/TARGET. What a run finds is kept in build-fuzz/corpus/TARGET, and an input that
# breaks a target in build-fuzz/crashes/ (the run then fails).
# Usage: tools/fuzz.sh [SECONDS] [TARGET...] [-- LIBFUZZER_OPTION...]
#   tools/fuzz.sh 15                         # what ./run-tests does
#   tools/fuzz.sh 0 headless_run_fuzzer -- -jobs=4 -workers=4
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-0}
(($# > 0)) && shift
targets=()
while (($# > 0)) && [[ $1 != -- ]]; do
  targets+=("$1")
  shift
done
(($# > 0)) && shift
((${#targets[@]} > 0)) || targets=(options_fuzzer key_script_fuzzer headless_run_fuzzer)

build="$top/build-fuzz"
"$top/tools/setup.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DMODE13_FUZZ=ON -DMODE13_TESTS=OFF -DMODE13_BENCH=OFF -DMODE13_WERROR=ON

declare -A dictionary=([options_fuzzer]=options.dict [key_script_fuzzer]=key_script.dict
  [headless_run_fuzzer]=options.dict)
mkdir -p "$build/crashes"
for target in "${targets[@]}"; do
  seeds="$top/fuzz/corpus/${target%_fuzzer}"
  found="$build/corpus/${target%_fuzzer}"
  log="$build/$target.log"
  mkdir -p "$found"
  echo "== $target for ${seconds}s (log: $log)"
  # -timeout: one input that runs for seconds is a hang; the headless runs take milliseconds.
  if ! "$build/fuzz/$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
    -dict="$top/fuzz/${dictionary[$target]}" -artifact_prefix="$build/crashes/$target-" \
    -print_final_stats=1 "$@" "$found" "$seeds" >"$log" 2>&1; then
    tail -40 "$log" >&2
    echo "mode13: $target found a fault; its input is in $build/crashes/" >&2
    exit 1
  fi
  grep -E '^stat::number_of_executed_units|^Done ' "$log" || true
done
