#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in their own folder and runs each one for a bounded time.
#   scripts/fuzz.sh [seconds per target, default 20] [build folder, default build-fuzz]
# A finding stops the script with a non-zero status; the input that caused it is left in the
# build folder as fuzz-<target>-crash-*.
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-20}
dir=${2:-build-fuzz}

cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DTOVMAR_BUILD_FUZZ=ON -DTOVMAR_BUILD_TESTS=OFF -DTOVMAR_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" -j "$(nproc)" --target fuzz_data_header fuzz_settings

export QT_QPA_PLATFORM=offscreen
for target in data_header settings; do
  # New inputs go to a corpus in the build folder; the seeds in fuzz/corpus stay as they are.
  work="$dir/fuzz-corpus/$target"
  mkdir -p "$work"
  echo "== fuzz_$target for ${secs} s"
  "$dir/fuzz/fuzz_$target" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$dir/fuzz-$target-" "$work" "fuzz/corpus/$target"
done
