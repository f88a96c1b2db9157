#!/usr/bin/env bash
# Runs the benchmarks that drive the program binary against emulated units on the real clock, for
# two builds one after the other, and shows their figures side by side:
#   bench-compare.sh OTHER/tovmar [THIS/tovmar]
#   bench-compare.sh --one BUILD/tovmar        the figures of one build alone
# THIS is build/tovmar when not given; the benchmarks are those of build/bench. It takes about
# 25 minutes and more where a build stands still for every request to a silent unit (a save of a
# silent unit's variables took 5 minutes), and the recordings on a line that loses answers take
# 10 minutes each. TOVMAR_BENCH_SECONDS shortens the recording spans.
# TOVMAR_BENCH_JOBS=N runs up to N of those recordings at once, each with its own display, units
# and program (1 when unset: one after the other). TOVMAR_BENCH_RUNS=REGEX keeps the runs whose
# "benchmark|filter" matches (e.g. lossy_line_bench). TOVMAR_BENCH_OUT=FOLDER keeps each build's
# raw output there, with pictures of the boxes whose text cannot be copied (shots-other,
# shots-this).
# Run it on a machine that is otherwise quiet: the figures are times on the real clock. The
# machine's load is among the figures (load1, load1_mean).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = --one ]; then
  builds=(this)
  this=$(realpath "${2:?usage: bench-compare.sh --one BUILD/tovmar}")
  other=
else
  builds=(other this)
  other=$(realpath "${1:?usage: bench-compare.sh OTHER/tovmar [THIS/tovmar] | --one BUILD/tovmar}")
  this=$(realpath "${2:-build/tovmar}")
fi
jobs=${TOVMAR_BENCH_JOBS:-1}
. scripts/runtime-dir.sh
if [ -n "${TOVMAR_BENCH_OUT:-}" ]; then
  out=$TOVMAR_BENCH_OUT
  mkdir -p "$out"
  rm -f "$out/other.txt" "$out/this.txt"
  trap '[ -z "$private_runtime" ] || rm -rf "$private_runtime"' EXIT
else
  out=$(mktemp -d "${TMPDIR:-/tmp}/tovmar-bench-XXXXXX")
  trap 'rm -rf "$out"; [ -z "$private_runtime" ] || rm -rf "$private_runtime"' EXIT
fi

# The benchmark, its filter, the counters to show, and "parallel" where each of its benchmarks may
# run beside the others (TOVMAR_BENCH_JOBS), or "callgrind" where the program runs under callgrind
# (its profiles kept in the output folder's callgrind-other and callgrind-this).
runs=(
  "program_cpu_bench|BM_ProgramCpu|instructions_per_s requests_per_s rows|callgrind"
  "recording_bench|BM_OneTestRecording|rows kept_ratio first_row_s values_missing rows_out_of_step"
  "late_units_bench|BM_RowsBesideLateUnit/0/|values_per_s punctual_rows_mean values_missing rows_out_of_step"
  "late_units_bench|BM_LateAndLossyUnits/250/|values_per_s punctual_rows_mean backlog_per_input lossy_unit_rows values_missing rows_out_of_step|parallel"
  "standstill_bench|BM_StartStandStill/1/|longest_standstill_s standstill_total_s main_answers_s"
  "standstill_bench|BM_UnitNumberScan|longest_standstill_s silent_watch_standstill_s"
  "standstill_bench|BM_VarFileTransfer|save_s save_standstill_s load_s load_standstill_s saved_lines"
  "standstill_bench|BM_CallerStandStill|worksheet_standstill_s ctrl_standstill_s pid_standstill_s exit_s exit_standstill_s"
  "late_answers_bench|BM_ValuesUnderAnotherUnit|values_of_another_unit values_of_another_input rows_out_of_step values_missing punctual_rows openings"
  "late_answers_bench|BM_FieldsUnderAnotherName|fields_of_another_name openings_wrong openings_refused fields_unread unit_values_changed"
  "late_answers_bench|BM_VarFileOneLostRead|save_values_wrong save_s save_standstill_s"
  "late_answers_bench|BM_VarFileLineGone|save_gone_s save_gone_standstill_s save_gone_file load_gone_s load_gone_standstill_s"
  "row_per_sample_bench|BM_RowPerSamplingTime|rows_per_sampling_time in_place_ratio no_values no_values_not_lost values_lost_on_line lost_not_marked recorded_over_clock|parallel"
  "row_per_sample_bench|BM_FullStores|rows rows_two_times rows_out_of_order no_values lost_in_unit lost_answers load1|parallel"
  "lossy_line_bench|BM_LossyRecording|rows_per_min rows_per_min_2nd_half kept_ratio count_reads_per_value_astray quiet_share backlog_mid_per_input backlog_end_per_input samples_lost values_lost values_doubled rows_out_of_step no_values rows_out_of_order longest_standstill_s load1_mean|parallel"
  "lossy_line_bench|BM_PunctualBesideLossy|punctual_rows_per_min punctual_rows_per_min_min punctual_kept_min punctual_backlog_max_per_input punctual_backlog_end_per_input lossy_rows_per_min rows_out_of_step no_values load1_mean|parallel"
  "lossy_line_bench|BM_RowsWithViewer|punctual_rows_per_min lossy_rows_per_min rows_out_of_step viewer_open|parallel"
  "lossy_line_bench|BM_LossyVarFile|save_s save_standstill_s save_file_replaced save_values_wrong load_s load_standstill_s load_values_wrong load1"
  "lossy_line_bench|BM_UnitNumberWatch|scan_to_watch_s watch_period_s watch_step_s watch_busy_share watch_longest_standstill_s load1"
  "lossy_line_bench|BM_ReadsAfterLostAnswer|reads_sent after_lost_s thirty_reads_s step_standstill_s load1"
  "lossy_line_bench|BM_LossyCommands/10/|start_ok stop_ok ctrl_ok pid_ok lost_answers longest_standstill_s load1"
  "lossy_line_bench|BM_LossyOutputClose/10|close_s_mean close_s_max closes_incomplete closes_told closes_incomplete_unsaid load1"
  "lossy_line_bench|BM_LossyOutputClose/30|close_s_mean close_s_max closes_incomplete closes_told closes_incomplete_unsaid load1"
  "lossy_program_bench|BM_LossyProgram|step1_delay_s step2_delay_s step3_delay_s step4_delay_s max_delay_s p2_max_delay_s steps_in_10s boxes load1|parallel"
)
selected=()
for r in "${runs[@]}"; do
  IFS='|' read -r bench filter _ _ <<<"$r"
  [[ "$bench|$filter" =~ ${TOVMAR_BENCH_RUNS:-.} ]] && selected+=("$r")
done

# One benchmark program with one filter; its result lines into the file $3.
run_one() {
  TOVMAR_BENCH_PROGRAM=$binary "build/bench/$1" --benchmark_filter="$2" 2>/dev/null | grep '^BM_' >"$3" || true
}

for which in "${builds[@]}"; do
  binary=$other
  [ "$which" = this ] && binary=$this
  export TOVMAR_BENCH_SHOTS=$out/shots-$which
  for r in "${selected[@]}"; do
    IFS='|' read -r bench filter _ mode <<<"$r"
    echo "bench-compare: $which: $bench $filter" >&2
    if [ "$mode" = callgrind ]; then
      mkdir -p "$out/callgrind-$which"
      TOVMAR_BENCH_CALLGRIND=$out/callgrind-$which run_one "$bench" "$filter" "$out/part"
      cat "$out/part" >>"$out/$which.txt"
      continue
    fi
    if [ "$mode" != parallel ] || [ "$jobs" -le 1 ]; then
      run_one "$bench" "$filter" "$out/part"
      cat "$out/part" >>"$out/$which.txt"
      continue
    fi
    # Each benchmark of the filter as a program of its own, up to $jobs at once, their lines
    # then in the order of the list.
    mapfile -t names < <("build/bench/$bench" --benchmark_list_tests --benchmark_filter="$filter" 2>/dev/null)
    for i in "${!names[@]}"; do
      while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 1; done
      run_one "$bench" "^${names[$i]%%/iterations*}/" "$out/part.$i" &
    done
    wait
    for i in "${!names[@]}"; do
      cat "$out/part.$i" >>"$out/$which.txt"
      rm -f "$out/part.$i"
    done
  done
  touch "$out/$which.txt"
done
rm -f "$out/part"
[ "${#builds[@]}" -eq 2 ] || : >"$out/other.txt"

# One line a benchmark and counter: its value in the other build and in this one ("-": none, as
# after a benchmark that could not run; its error is in its line of the output above).
value() { grep -F "$2 " "$out/$1.txt" | grep -o " $3=[^ ]*" | cut -d= -f2 || true; }
grep -h "ERROR OCCURRED" "$out/other.txt" "$out/this.txt" || true
# What the transfers of a unit's variables said (a message box's title in brackets where its text
# cannot be read), the dialog's first wrong field, the box a recording showed: the labels of those
# benchmarks.
for which in "${builds[@]}"; do
  grep -h -E "^BM_(VarFile|Fields|LossyVarFile)|^BM_LossyRecording.*first box" "$out/$which.txt" |
    sed -E "s/^(BM_[^ ]*).*[a-z0-9_.]+=[^ ]+ +/$which: \1: /" || true
done
if [ "${#builds[@]}" -eq 2 ]; then
  printf '%-44s %-26s %12s %12s\n' benchmark counter other this
else
  printf '%-44s %-26s %12s\n' benchmark counter value
fi
for r in "${selected[@]}"; do
  IFS='|' read -r _ filter counters _ <<<"$r"
  for name in $(grep -ho "^BM_[^ ]*" "$out/other.txt" "$out/this.txt" | grep -F "${filter%/}" | sort -u -V); do
    for c in $counters; do
      v1=$(value other "$name" "$c")
      v2=$(value this "$name" "$c")
      if [ -z "$v1$v2" ]; then
        continue
      elif [ "${#builds[@]}" -eq 2 ]; then
        printf '%-44s %-26s %12s %12s\n' "${name%/iterations*}" "$c" "${v1:--}" "${v2:--}"
      else
        printf '%-44s %-26s %12s\n' "${name%/iterations*}" "$c" "${v2:--}"
      fi
    done
  done
done
