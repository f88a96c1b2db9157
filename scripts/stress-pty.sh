#!/usr/bin/env bash
# Runs the tests that talk to emulated units over a pseudo-terminal many times at once on a few
# cores, so that a test which counts on how fast the machine answers, or one that reaches the
# pseudo-terminal of another process beside it, shows up as a failure, and prints the runs, the
# failures and which tests failed.
#
# Two kinds of copies run side by side: ctest runs (one process per test, as ctest -j does), and
# processes of each test program run directly with a filter for its pty fixtures (one process runs
# all of them one after the other, as a developer running the program several times at once does).
#
#   scripts/stress-pty.sh [build-dir]
#
# Settings from the environment:
#   COPIES=6        ctest runs side by side
#   PROCS=2         processes of each test program side by side, beside the ctest copies
#   PROGRAMS=       the test programs run so, by folder ("link supervision"), in place of all
#                   that hold pty tests
#   CORES=0,1       the cores they (and the load) are held to
#   MINUTES=5       how long new rounds are started; a round under way is finished
#   ROUNDS=0        at most this many rounds per copy (0: no limit but MINUTES)
#   LOAD=0          busy loops on the same cores beside the copies
#   REGEX=          the ctest -R expression of the tests to run, in place of all pty tests (the
#                   test programs are then not run directly: PROCS is 0)
#
# The tests are those of every fixture built on the link fixture (the emulated units on the
# pseudo-terminal), found in the test sources, so a new one is included without a change here.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(cd "${1:-build}" && pwd)
copies=${COPIES:-6}
procs=${PROCS:-2}
cores=${CORES:-0,1}
minutes=${MINUTES:-5}
rounds=${ROUNDS:-0}
load=${LOAD:-0}

[ -f "$build/CTestTestfile.cmake" ] || { echo "no build in $build (run scripts/build.sh first)" >&2; exit 2; }

# Fixtures derived, directly or not, from LinkFixture.
fixtures=$(grep -rhoE 'class [A-Za-z0-9_]+ : public [A-Za-z0-9_]+' tests --include='*.cpp' --include='*.h' |
    awk '{ base[$2] = $5 } END {
        want["LinkFixture"] = 1
        do { grew = 0; for (c in base) if ((base[c] in want) && !(c in want)) { want[c] = 1; grew = 1 } } while (grew)
        for (c in want) if (c != "LinkFixture" && c != "MainWindowFixture") print c }' | sort | paste -sd'|')
[ -n "$fixtures" ] || { echo "no fixtures found" >&2; exit 2; }
# ctest names are folder.Suite.Test, with Instance/ in front of a parameterised suite.
regex=${REGEX:-"^[a-z]+\\.([A-Za-z0-9_]+/)?($fixtures)\\."}

listed=$(cd "$build" && ctest -N -R "$regex" 2>/dev/null | grep -E '^ *Test +#' | sed -E 's/^ *Test +#[0-9]+: //' || true)
# The test programs holding pty tests, from the folder part of the ctest names (link.X -> link_tests),
# and the gtest filter of their fixtures (a parameterised suite is Instance/Fixture).
programs=$(printf '%s\n' "$listed" | sed -nE 's/^([a-z]+)\..*/\1/p' | sort -u)
filter=$(printf '%s\n' "${fixtures//|/ }" | tr ' ' '\n' | sed -E 's/.*/&.*:*\/&.*/' | paste -sd:)
[ -z "${PROGRAMS:-}" ] || programs=$PROGRAMS
[ -z "${REGEX:-}" ] || procs=0
echo "pty tests: $(printf '%s\n' "$listed" | grep -c . || true); ctest copies: $copies; processes of each of" \
    "$(echo $programs | sed 's/ /, /g'): $procs; cores $cores; load: $load busy loops; minutes: $minutes;" \
    "rounds per copy: ${rounds/#0/no limit}"

work=$(mktemp -d "${TMPDIR:-/tmp}/stress-pty-XXXXXX")
pids=()
burners=()
cleanup() {
    for p in "${burners[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
}
trap cleanup EXIT INT TERM

for ((i = 0; i < load; i++)); do
    taskset -c "$cores" sh -c 'while :; do :; done' &
    burners+=("$!")
done

end=$(($(date +%s) + minutes * 60))
start=$(date +%s)
for ((c = 1; c <= copies; c++)); do
    (
        export QT_QPA_PLATFORM=offscreen
        # A folder of its own per copy: the tests make their files under TMPDIR.
        export TMPDIR="$work/tmp$c"
        mkdir -p "$TMPDIR"
        n=0
        while [ "$(date +%s)" -lt "$end" ] && { [ "$rounds" -eq 0 ] || [ "$n" -lt "$rounds" ]; }; do
            n=$((n + 1))
            (cd "$build" && taskset -c "$cores" ctest -R "$regex" -j1 \
                --timeout 300 --output-on-failure) >"$work/copy$c.round$n.log" 2>&1 || true
        done
    ) &
    pids+=("$!")
done
for prog in $programs; do
    for ((c = 1; c <= procs; c++)); do
        (
            export QT_QPA_PLATFORM=offscreen
            export TMPDIR="$work/tmp-$prog$c"
            mkdir -p "$TMPDIR"
            n=0
            while [ "$(date +%s)" -lt "$end" ] && { [ "$rounds" -eq 0 ] || [ "$n" -lt "$rounds" ]; }; do
                n=$((n + 1))
                log="$work/proc-$prog$c.round$n.log"
                rc=0
                (cd "$build/tests" && taskset -c "$cores" timeout 900 "./${prog}_tests" --gtest_filter="$filter") \
                    >"$log" 2>&1 || rc=$?
                # A program that ended without its summary (a crash, a hang) failed the test it was in.
                if ! grep -q '^\[==========\] .* ran\.' "$log"; then
                    t=$(grep -E '^\[ RUN      \] ' "$log" | tail -1 | sed -E 's/^\[ RUN      \] //')
                    echo "[  FAILED  ] ${t:-start} (ended, status $rc)" >>"$log"
                fi
            done
        ) &
        pids+=("$!")
    done
done
for p in "${pids[@]}"; do wait "$p" || true; done
pids=()
cleanup
burners=()
elapsed=$(($(date +%s) - start))

# ctest's result lines: "  12/300 Test  #47: link.Outcomes.X ....   Passed    0.05 sec"; a test
# program's own: "[       OK ] Outcomes.X (3 ms)", "[  FAILED  ] Outcomes.X (3 ms)" (its summary
# repeats the failures without the time), which are written in ctest's form with the folder.
: >"$work/results"
for log in "$work"/copy*.log; do
    [ -e "$log" ] || continue
    grep -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: ' "$log" | sed "s|\$| @$(basename "$log")|" >>"$work/results" || true
done
for log in "$work"/proc-*.log; do
    [ -e "$log" ] || continue
    folder=$(basename "$log" | sed -E 's/^proc-([a-z]+)_?[a-z]*[0-9]+\..*/\1/')
    grep -E '^\[ +(OK|FAILED) +\] [^ ,]+(, where .*)? \((ended|[0-9]+ ms)' "$log" |
        sed -E "s/^\[ +OK +\] ([^ ,]+).*/ 0\/0 Test #0: $folder.\1 ... Passed @$(basename "$log")/;
                s/^\[ +FAILED +\] ([^ ,]+).*/ 0\/0 Test #0: $folder.\1 ***Failed @$(basename "$log")/" >>"$work/results" || true
done
runs=$(wc -l <"$work/results")
passed=$(grep -c ' Passed ' "$work/results" || true)
failed=$((runs - passed))
ctestRuns=$(grep -c '@copy' "$work/results" || true)
ctestFailed=$(grep -v ' Passed ' "$work/results" | grep -c '@copy' || true)
roundsDone=$( (ls "$work"/copy*.log 2>/dev/null || true) | wc -l)
procRounds=$( (ls "$work"/proc-*.log 2>/dev/null || true) | wc -l)
echo "rounds: $roundsDone of ctest, $procRounds of the test programs, in ${elapsed}s; test runs: $runs; passed: $passed; failed: $failed"
echo "  through ctest: $ctestRuns runs, $ctestFailed failed; in the test programs: $((runs - ctestRuns)) runs, $((failed - ctestFailed)) failed"
if [ "$failed" -gt 0 ]; then
    # One line per failed run: the test, how it failed, the log it is in.
    grep -v ' Passed ' "$work/results" |
        sed -E 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) .*\*\*\*([A-Za-z]+).* @([^ ]+)$/\1 \2 \3/' >"$work/failures"
    echo "failures per test (failed/runs of that test):"
    awk '{ n[$1]++; how[$1] = $2 } END { for (t in n) print n[t], t, how[t] }' "$work/failures" | sort -rn |
        while read -r k t how; do
            all=$(grep -cF ": $t " "$work/results" || true)
            echo "  $k/$all $t $how"
        done
    echo "first failure output of each failed test:"
    sort -u -k1,1 "$work/failures" | while read -r t how f; do
        echo "---- $t ($work/$f)"
        if [[ $f == copy* ]]; then
            # The output ctest prints for the failed test: its lines up to the next result line.
            awk -v t=": $t " 'index($0, t) && /Test +#/ { on = 1; next } on && /^ *[0-9]+\/[0-9]+ Test +#/ { exit } on' "$work/$f"
        else
            # The test program's lines from the start of the test to its result.
            name=${t#*.}
            awk -v t="$name" '$0 == "[ RUN      ] " t { on = 1; next } on && /^\[ +(OK|FAILED) +\]/ { exit } on' "$work/$f"
        fi | grep -E 'Failure|Expected|Which is|Value of|actual|error|\.cpp:[0-9]+' | head -12 || true
    done
fi
echo "logs: $work"
