#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test stage (this is what CI runs):
#   tests  the normal build and all its tests        asan  unit and end-to-end tests (the real programs
#   tsan   the tests under thread sanitizer                built with them) under address+undefined
#   fuzz   every fuzz target for a bounded time
# The three bounded stages keep within budgets of their own (KX_ASAN_BUDGET, KX_TSAN_BUDGET,
# KX_FUZZ_BUDGET), cut further on a slow machine so that the whole run keeps near KX_CI_BUDGET seconds
# (2400). The build trees carry line tables only (-g1): enough for every report's file and line, and a
# third quicker to build.
# `tools/test.sh [STAGE...]` runs only the stages named. A stage that should run and cannot (its build
# tree has no such target, its build fails) fails the run with the stage's name. The last two lines
# sum up: each stage with its result, then "N passed, N failed" for all stages together (and
# ", N skipped" when tests were skipped).
set -uo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
builds=$top # the folder that holds the build trees
jobs=$(nproc)
all_stages=(tests asan tsan fuzz)
summary=()
n_passed=0
n_failed=0
n_skipped=0
run_started=$SECONDS
build_seconds="" # the normal build's time, once the tests stage has built

step() {
    echo
    echo "=== $* ($(date +%T))"
}

# 0 when the build tree has the target, 1 when it has not, 2 when cmake cannot tell. cmake's whole
# answer is read before it is searched: no reader closes the pipe early, so cmake is never cut off.
has_target() {
    local list
    list=$(cmake --build "$1" --target help) || return 2
    [[ $'\n'$list == *$'\n'"$2: "* ]] && return 0
    return 1
}

setup() {
    bash "$top/tools/setup.sh"
}

configure_stage() { # STAGE DIR
    local common=(-S "$top" -B "$2" -G Ninja
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
        -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1)
    case $1 in
    tests) cmake "${common[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo ;;
    asan) cmake "${common[@]}" -DCMAKE_BUILD_TYPE=Debug -DKX_SANITIZE=address,undefined -DKX_BENCH=OFF ;;
    tsan) cmake "${common[@]}" -DCMAKE_BUILD_TYPE=Debug -DKX_SANITIZE=thread -DKX_BENCH=OFF ;;
    fuzz)
        CC=clang CXX=clang++ cmake "${common[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKX_FUZZ=ON \
            -DKX_SANITIZE=address,undefined -DKX_BENCH=OFF -DKX_WERROR=OFF
        ;;
    esac >/dev/null
}

record_failure() { # STAGE WHY
    echo "test.sh: stage $1 failed: $2" >&2
    summary+=("$1 FAILED ($2)")
    n_failed=$((n_failed + 1))
}

# Runs ctest in the build tree and records the counts of its closing line (skipped tests apart).
run_ctest() { # STAGE DIR ctest-arguments...
    local stage=$1 dir=$2 log status counts failed total skipped passed names
    shift 2
    log=$(mktemp)
    (cd "$dir" && ctest -j "$jobs" --output-on-failure "$@") 2>&1 | tee "$log"
    status=${PIPESTATUS[0]}
    counts=$(sed -n 's/.* \([0-9][0-9]*\) tests* failed out of \([0-9][0-9]*\).*/\1 \2/p' "$log" | tail -n 1)
    skipped=$(grep -c '^ *[0-9]*/[0-9]* Test *#[0-9]*: .*\*\*\*Skipped' "$log")
    # ctest's list of failed tests, named again in the summary since the run's tail is often all there is
    names=$(sed -n '/^The following tests FAILED:/,/^Errors while running/s/^[[:space:]]*[0-9]* - \([^ ]*\) .*/\1/p' "$log" |
        tr '\n' ' ')
    # Tests that failed a first run and passed the second (a stage with retries): named too, so that a
    # flaky test stays in sight.
    local name retried=""
    for name in $(sed -n 's/^.*Test *#[0-9]*: \([^ ]*\) .*\*\*\*\(Failed\|Timeout\|Exception\).*/\1/p' "$log" | sort -u); do
        [[ " $names " == *" $name "* ]] || retried+="$name "
    done
    rm -f "$log"
    if [ -z "$counts" ] || [ "${counts#* }" = 0 ]; then
        record_failure "$stage" "ran no test"
        return
    fi
    failed=${counts% *}
    total=${counts#* }
    passed=$((total - failed - skipped))
    local text="$stage $passed passed"
    [ "$failed" = 0 ] || text+=" $failed failed (${names% })"
    [ "$skipped" = 0 ] || text+=" $skipped skipped"
    [ -z "$retried" ] || text+=" (passed on a second run: ${retried% })"
    if [ "$failed" = 0 ] && [ "$status" != 0 ]; then
        record_failure "$stage" "ctest ended with status $status"
        return
    fi
    n_passed=$((n_passed + passed))
    n_failed=$((n_failed + failed))
    n_skipped=$((n_skipped + skipped))
    summary+=("$text")
}

# Ctest arguments that keep a sanitizer stage within its wall-clock budget: every k-th of its tests, k
# from the tests' times in the normal build (its CTestCostData) times the sanitizer's slow-down, over the
# budget and the cores. Nothing when they fit or no times are known; which k-th turns with the commit.
budget_args() { # DIR LABEL-REGEX BUDGET-SECONDS SLOW-DOWN
    local data=$builds/build/Testing/Temporary/CTestCostData.txt names cost k start head
    [ -f "$data" ] || return 0
    names=$(cd "$1" && ctest -N -L "$2" | sed -n 's/^ *Test *#[0-9]*: //p')
    cost=$(awk -v slow="$4" 'NR == FNR { want[$1] = 1; next } /^---/ { exit }
        ($1 in want) { sum += $3 } END { printf "%d", sum * slow }' <(echo "$names") "$data")
    k=$(((cost + $3 * jobs - 1) / ($3 * jobs)))
    [ "$k" -gt 1 ] || return 0
    head=$(git -C "$top" rev-parse --short=6 HEAD 2>/dev/null || echo 0)
    start=$((1 + $((16#$head)) % k))
    echo "budget: about $cost test-seconds for $jobs cores within $3 s: every ${k}th test from #$start" >&2
    echo "-I $start,,$k"
}

own_budget() { # STAGE
    case $1 in
    asan) echo "${KX_ASAN_BUDGET:-900}" ;;
    tsan) echo "${KX_TSAN_BUDGET:-600}" ;;
    fuzz) echo "${KX_FUZZ_BUDGET:-480}" ;;
    *) echo 0 ;;
    esac
}

# A stage's build time in percent of the normal build's (as measured on two cores).
build_share() { # STAGE
    case $1 in
    asan) echo 100 ;;
    tsan) echo 45 ;;
    fuzz) echo 35 ;;
    *) echo 0 ;;
    esac
}

# The seconds a bounded stage may run: its own budget, or less when the run would otherwise pass
# KX_CI_BUDGET seconds: then the time left, less the builds of the later stages (estimated from the
# normal build's time), shared over this and the later bounded stages in the ratio of their own
# budgets. Never less than a tenth of its own budget.
stage_budget() { # STAGE LATER-STAGES...
    local own weights builds=0 s left share total=${KX_CI_BUDGET:-2400}
    own=$(own_budget "$1")
    weights=$own
    shift
    for s in "$@"; do
        weights=$((weights + $(own_budget "$s")))
        [ -z "$build_seconds" ] || builds=$((builds + build_seconds * $(build_share "$s") / 100))
    done
    left=$((total - (SECONDS - run_started) - builds))
    share=$((left > 0 ? left * own / weights : 0))
    [ "$share" -ge $((own / 10)) ] || share=$((own / 10))
    if [ "$share" -lt "$own" ]; then
        echo "budget: $share s of the stage's $own s ($((SECONDS - run_started)) s gone of the run's" \
            "$total, about $builds s of builds to come)" >&2
        echo "$share"
    else
        echo "$own"
    fi
}

run_fuzz() { # STAGE DIR BUDGET-SECONDS
    local log status clean failed
    log=$(mktemp)
    # Seconds per target: KX_FUZZ_SECONDS, or the stage's wall-clock budget shared out over the targets
    # the cores run side by side, 5 to 60 s each.
    local secs=${KX_FUZZ_SECONDS:-} count
    if [ -z "$secs" ]; then
        count=$(find "$2" -maxdepth 4 -type f -executable -name 'fuzz_*' | wc -l)
        secs=$(($3 * $(nproc) / (count > 0 ? count : 1)))
        [ "$secs" -gt 60 ] && secs=60
        [ "$secs" -lt 5 ] && secs=5
    fi
    bash "$top/tools/fuzz.sh" "$2" "$secs" 2>&1 | tee "$log"
    status=${PIPESTATUS[0]}
    clean=$(grep -c '^fuzz .*: clean' "$log")
    failed=$(grep -c '^fuzz .*: FAILED' "$log")
    rm -f "$log"
    if [ "$clean" = 0 ] && [ "$failed" = 0 ]; then
        record_failure "$1" "ran no fuzz target"
        return
    fi
    n_passed=$((n_passed + clean))
    n_failed=$((n_failed + failed))
    if [ "$failed" != 0 ]; then
        summary+=("$1 $clean clean $failed failed")
    elif [ "$status" != 0 ]; then
        record_failure "$1" "fuzzing ended with status $status"
    else
        summary+=("$1 $clean clean")
    fi
}

run_stage() { # STAGE LATER-STAGES...
    local stage=$1 dir target budget built
    shift
    case $stage in
    tests) dir=$builds/build target=all ;;
    asan) dir=$builds/build-asan target="unit_tests e2e_tests" ;;
    tsan) dir=$builds/build-tsan target=tsan_tests ;;
    fuzz) dir=$builds/build-fuzz target=fuzzers ;;
    esac
    step "$stage: configure $dir and build $target"
    if ! configure_stage "$stage" "$dir"; then
        record_failure "$stage" "cmake cannot configure $dir"
        return
    fi
    local t targets
    read -ra targets <<<"$target"
    for t in "${targets[@]}"; do
        has_target "$dir" "$t"
        case $? in
        0) ;;
        1)
            record_failure "$stage" "$dir has no target $t"
            return
            ;;
        *)
            record_failure "$stage" "cmake cannot list the targets of $dir"
            return
            ;;
        esac
    done
    built=$SECONDS
    if ! cmake --build "$dir" -j "$jobs" --target "${targets[@]}"; then
        record_failure "$stage" "the build of $target failed"
        return
    fi
    [ "$stage" != tests ] || build_seconds=$((SECONDS - built))
    step "$stage: run"
    [ "$stage" = tests ] || budget=$(stage_budget "$stage" "$@")
    case $stage in
    tests)
        # As in the sanitizer stages, a failed test gets a second run: the lab tests bound their waits,
        # and a shared machine's load can exceed them once. Such tests are named in the summary.
        run_ctest "$stage" "$dir" --timeout 600 --repeat until-pass:2
        ;;
    asan)
        # The kit's waits grow by its build's factor (kxtest::TimeFactor); a few end-to-end tests bound
        # times of their own and may miss them on a loaded machine, so a failed test gets a second run
        # (a sanitizer report fails it either way).
        # shellcheck disable=SC2046
        ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
            run_ctest "$stage" "$dir" -L 'unit|e2e' --timeout 900 --repeat until-pass:2 \
            $(budget_args "$dir" 'unit|e2e' "$budget" 3)
        ;;
    tsan)
        # A failed test gets one more run, as under ASan: the lab tests' timing under a tenfold slowdown on
        # a loaded machine.
        # shellcheck disable=SC2046
        TSAN_OPTIONS=halt_on_error=1 run_ctest "$stage" "$dir" -L tsan --timeout 900 --repeat until-pass:2 \
            $(budget_args "$dir" tsan "$budget" 5)
        ;;
    fuzz) run_fuzz "$stage" "$dir" "$budget" ;;
    esac
}

main() {
    local stages=("$@") s i
    [ ${#stages[@]} -gt 0 ] || stages=("${all_stages[@]}")
    for s in "${stages[@]}"; do
        if [[ " ${all_stages[*]} " != *" $s "* ]]; then
            echo "test.sh: no stage \"$s\" (stages: ${all_stages[*]})" >&2
            return 2
        fi
    done
    [ "$(id -u)" = 0 ] || {
        echo "the tests need root (private network and mount namespaces)" >&2
        return 1
    }
    cd "$top" || return 1
    setup || {
        echo "test.sh: installing what the build needs failed" >&2
        return 1
    }
    for i in "${!stages[@]}"; do
        run_stage "${stages[$i]}" "${stages[@]:i+1}"
    done
    step "summary, $((SECONDS - run_started)) s after the start"
    local text
    text=$(printf ', %s' "${summary[@]}")
    echo "${text:2}"
    if [ "$n_skipped" = 0 ]; then
        echo "$n_passed passed, $n_failed failed"
    else
        echo "$n_passed passed, $n_failed failed, $n_skipped skipped"
    fi
    [ "$n_failed" = 0 ]
}

# Sourced (by its own test), it only defines the functions.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    main "$@"
fi
