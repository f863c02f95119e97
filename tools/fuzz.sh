#!/usr/bin/env bash
# Runs every built fuzz target for a bounded time on its seed corpus: tools/fuzz.sh <build dir> <seconds>
# A target's seeds live in <folder>/fuzz/corpus/<target name>/. Fails on any crash or sanitizer report.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-fuzz}
[[ $build == /* ]] || build=$top/$build
secs=${2:-60}
jobs=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
run_one() {
    local bin=$1 name seeds
    name=$(basename "$bin")
    seeds=$(find "$top" -path "$top/build*" -prune -o -type d -path "*/fuzz/corpus/$name" -print | head -n 1)
    mkdir -p "$work/$name"
    [ -n "$seeds" ] && cp -r "$seeds/." "$work/$name/"
    if "$bin" -max_total_time="$secs" -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$work/$name-" "$work/$name" >"$work/$name.log" 2>&1; then
        echo "fuzz $name: clean ($(grep -m1 'stat::number_of_executed_units' "$work/$name.log" | awk '{print $2}') runs)"
    else
        echo "fuzz $name: FAILED"
        tail -n 60 "$work/$name.log"
        return 1
    fi
}
bins=$(find "$build" -maxdepth 4 -type f -executable -name 'fuzz_*' | sort)
running=0
pids=()
for b in $bins; do
    run_one "$b" &
    pids+=($!)
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait "${pids[0]}" || fail=1
        pids=("${pids[@]:1}")
        running=$((running - 1))
    fi
done
for p in "${pids[@]}"; do wait "$p" || fail=1; done
exit $fail
