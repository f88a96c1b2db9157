#!/usr/bin/env bash
# Runs the tests that talk to emulated units over a pseudo-terminal many times at once on a few
# cores, so that a test which counts on how fast the machine answers shows up as a failure, and
# prints the runs, the failures and which tests failed.
#
#   scripts/stress-pty.sh [build-dir]
#
# Settings from the environment:
#   COPIES=6        ctest runs side by side
#   CORES=0,1       the cores they (and the load) are held to
#   MINUTES=5       how long new rounds are started; a round under way is finished
#   ROUNDS=0        at most this many rounds per copy (0: no limit but MINUTES)
#   LOAD=0          busy loops on the same cores beside the copies
#   REGEX=          the ctest -R expression of the tests to run, in place of all pty tests
#
# The tests are those of every fixture built on the link fixture (the emulated units on the
# pseudo-terminal), found in the test sources, so a new one is included without a change here.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(cd "${1:-build}" && pwd)
copies=${COPIES:-6}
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

listed=$(cd "$build" && ctest -N -R "$regex" 2>/dev/null | grep -cE '^ *Test +#' || true)
echo "pty tests: $listed; copies: $copies on cores $cores; load: $load busy loops; minutes: $minutes; rounds per copy: ${rounds/#0/no limit}"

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
for p in "${pids[@]}"; do wait "$p" || true; done
pids=()
cleanup
burners=()
elapsed=$(($(date +%s) - start))

# ctest's result lines: "  12/300 Test  #47: link.Outcomes.X ....   Passed    0.05 sec".
cat "$work"/copy*.log | grep -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: ' >"$work/results" || true
runs=$(wc -l <"$work/results")
passed=$(grep -c ' Passed ' "$work/results" || true)
failed=$((runs - passed))
roundsDone=$(ls "$work"/copy*.log 2>/dev/null | wc -l)
echo "rounds: $roundsDone in ${elapsed}s; test runs: $runs; passed: $passed; failed: $failed"
if [ "$failed" -gt 0 ]; then
    echo "failures per test (failed/runs of that test):"
    grep -v ' Passed ' "$work/results" | sed -E 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) .*\*\*\*(.*)$/\1 \2/; s/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) .*$/\1/' |
        awk '{ n[$1]++; how[$1] = $2 } END { for (t in n) print n[t], t, how[t] }' | sort -rn |
        while read -r k t how; do
            all=$(grep -cF ": $t " "$work/results" || true)
            echo "  $k/$all $t ${how}"
        done
    echo "first failure output of each failed test:"
    for t in $(grep -v ' Passed ' "$work/results" | sed -E 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) .*$/\1/' | sort -u); do
        f=
        for log in "$work"/copy*.log; do
            if grep -F ": $t " "$log" | grep -qF '***'; then f=$log; break; fi
        done
        echo "---- $t ($f)"
        # The output ctest prints for the failed test: its lines up to the next result line.
        awk -v t=": $t " 'index($0, t) && /Test +#/ { on = 1; next } on && /^ *[0-9]+\/[0-9]+ Test +#/ { exit } on' "$f" |
            grep -E 'Failure|Expected|Which is|Value of|actual|error|\.cpp:[0-9]+' | head -12 || true
    done
fi
echo "logs: $work"
