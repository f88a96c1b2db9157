#!/usr/bin/env bash
# Runs the benchmarks that drive the program binary against emulated units on the real clock, for
# two builds one after the other, and shows their figures side by side:
#   bench-compare.sh OTHER/tovmar [THIS/tovmar]
# THIS is build/tovmar when not given; the benchmarks are those of build/bench. It takes about
# 25 minutes and more where a build stands still for every request to a silent unit (a save of a
# silent unit's variables took 5 minutes). TOVMAR_BENCH_SECONDS shortens the recording spans.
# Run it on a machine that is otherwise quiet: the figures are times on the real clock.
set -euo pipefail
cd "$(dirname "$0")/.."
other=$(realpath "${1:?usage: bench-compare.sh OTHER/tovmar [THIS/tovmar]}")
this=$(realpath "${2:-build/tovmar}")
. scripts/runtime-dir.sh
out=$(mktemp -d "${TMPDIR:-/tmp}/tovmar-bench-XXXXXX")
trap 'rm -rf "$out"; [ -z "$private_runtime" ] || rm -rf "$private_runtime"' EXIT

# The benchmark, its filter and the counters to show.
runs=(
  "recording_bench|BM_OneTestRecording|rows kept_ratio first_row_s values_missing rows_out_of_step"
  "late_units_bench|BM_RowsBesideLateUnit/0/|values_per_s punctual_rows_mean values_missing rows_out_of_step"
  "standstill_bench|BM_StartStandStill/1/|longest_standstill_s standstill_total_s main_answers_s"
  "standstill_bench|BM_UnitNumberScan|longest_standstill_s silent_watch_standstill_s"
  "standstill_bench|BM_VarFileTransfer|save_s save_standstill_s load_s load_standstill_s saved_lines"
  "standstill_bench|BM_CallerStandStill|worksheet_standstill_s ctrl_standstill_s pid_standstill_s exit_s exit_standstill_s"
  "late_answers_bench|BM_ValuesUnderAnotherUnit|values_of_another_unit values_of_another_input rows_out_of_step values_missing punctual_rows openings"
  "late_answers_bench|BM_FieldsUnderAnotherName|fields_of_another_name openings_wrong openings_refused fields_unread unit_values_changed"
  "late_answers_bench|BM_VarFileOneLostRead|save_values_wrong save_s save_standstill_s"
  "late_answers_bench|BM_VarFileLineGone|save_gone_s save_gone_standstill_s save_gone_file load_gone_s load_gone_standstill_s"
)
for which in other this; do
  binary=$other
  [ "$which" = this ] && binary=$this
  for r in "${runs[@]}"; do
    IFS='|' read -r bench filter _ <<<"$r"
    echo "bench-compare: $which: $bench $filter" >&2
    TOVMAR_BENCH_PROGRAM=$binary "build/bench/$bench" --benchmark_filter="$filter" 2>/dev/null \
      | grep '^BM_' >>"$out/$which.txt" || true
  done
done

# One line a benchmark and counter: its value in the other build and in this one ("-": none, as
# after a benchmark that could not run; its error is in its line of the output above).
value() { grep -F "$2 " "$out/$1.txt" | grep -o " $3=[^ ]*" | cut -d= -f2 || true; }
grep -h "ERROR OCCURRED" "$out/other.txt" "$out/this.txt" || true
# What the transfers of a unit's variables said (a message box's title in brackets where its text
# cannot be read), and the dialog's first wrong field: the labels of those benchmarks.
for which in other this; do
  grep -h -E "^BM_(VarFile|Fields)" "$out/$which.txt" | sed -E "s/^(BM_[^ ]*).*[a-z0-9_.]+=[^ ]+ +/$which: \1: /" || true
done
printf '%-44s %-26s %12s %12s\n' benchmark counter other this
for r in "${runs[@]}"; do
  IFS='|' read -r _ filter counters <<<"$r"
  for name in $(grep -ho "^BM_[^ ]*" "$out/other.txt" "$out/this.txt" | grep -F "${filter%/}" | sort -u); do
    for c in $counters; do
      v1=$(value other "$name" "$c")
      v2=$(value this "$name" "$c")
      if [ -n "$v1$v2" ]; then
        printf '%-44s %-26s %12s %12s\n' "${name%/iterations*}" "$c" "${v1:--}" "${v2:--}"
      fi
    done
  done
done
