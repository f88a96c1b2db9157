#!/usr/bin/env bash
# Builds the libFuzzer targets (AddressSanitizer and UndefinedBehaviorSanitizer) with clang in their
# own folder and runs each one for a bounded time.
#   scripts/fuzz.sh [seconds per target, default 20] [build folder, default build-fuzz]
# Every target runs, also after one of them has found something; the targets with a finding are
# listed at the end and the status is then non-zero. The input that caused a finding is left in
# the build folder as fuzz-<target>-crash-* (or -leak-, -timeout-, -oom-).
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-20}
# Absolute paths: a target may change the current folder (the variables file's dialog goes back
# to the program folder), and libFuzzer writes its findings and new inputs relative to it.
dir=$(realpath -m "${2:-build-fuzz}")
. scripts/runtime-dir.sh
trap '[ -z "$private_runtime" ] || rm -rf "$private_runtime"' EXIT

cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DTOVMAR_BUILD_FUZZ=ON -DTOVMAR_BUILD_TESTS=OFF -DTOVMAR_BUILD_BENCH=OFF >/dev/null
targets=(data_header settings program_file var_file link_reply numbers)
cmake --build "$dir" -j "$(nproc)" --target "${targets[@]/#/fuzz_}"

export QT_QPA_PLATFORM=offscreen
export UBSAN_OPTIONS=print_stacktrace=1
# Findings of earlier runs stay where they are; only this run's are named at the end.
stamp="$dir/fuzz-run-started"
touch "$stamp"
found=()
for target in "${targets[@]}"; do
  # New inputs go to a corpus in the build folder; the seeds in fuzz/corpus stay as they are.
  work="$dir/fuzz-corpus/$target"
  mkdir -p "$work"
  echo "== fuzz_$target for ${secs} s"
  if ! "$dir/fuzz/fuzz_$target" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$dir/fuzz-$target-" "$work" "$PWD/fuzz/corpus/$target"; then
    found+=("fuzz_$target: $(find "$dir" -maxdepth 1 -name "fuzz-$target-*" -newer "$stamp" | sort | tr '\n' ' ')")
  fi
done
if [ ${#found[@]} -gt 0 ]; then
  echo "== findings in ${#found[@]} of ${#targets[@]} targets:"
  printf '%s\n' "${found[@]}"
  exit 1
fi
echo "== no findings in ${#targets[@]} targets"
