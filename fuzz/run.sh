#!/usr/bin/env bash
# Builds the fuzz targets (the fuzz preset, clang) and runs each of them for a
# fixed time, side by side:
#   fuzz/run.sh [SECONDS]        seconds per target, 60 when not given
# Each target reads the committed seeds in fuzz/corpus/TARGET and writes the
# inputs it finds worth keeping to build/fuzz/corpus/TARGET, which later runs
# start from. An input that breaks an invariant is kept in
# build/fuzz/findings/TARGET/ and fails the run; the full output of each
# target is in build/fuzz/TARGET.log.
set -euo pipefail
seconds=${1:-60}
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${JOBS:-$(nproc)}" >/dev/null

targets=(request session)
pids=()
for target in "${targets[@]}"; do
    mkdir -p "build/fuzz/corpus/$target" "build/fuzz/findings/$target"
    # A session of 1 KiB is some hundreds of steps, far more than the pair
    # has states; shorter inputs run more often.
    max_len=4096
    [ "$target" = session ] && max_len=1024
    "build/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len=$max_len -timeout=10 \
        -dict=fuzz/saori.dict -print_final_stats=1 \
        -artifact_prefix="build/fuzz/findings/$target/" \
        "build/fuzz/corpus/$target" "fuzz/corpus/$target" >"build/fuzz/$target.log" 2>&1 &
    pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
    target=${targets[$i]}
    if wait "${pids[$i]}"; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "build/fuzz/$target.log")
        coverage=$(grep -E '^#[0-9]+' "build/fuzz/$target.log" | tail -1 |
                   sed -E 's/.*(cov: [0-9]+ ft: [0-9]+ corp: [^ ]+).*/\1/')
        echo "fuzz_$target: $runs executions in $seconds s, no finding ($coverage)"
    else
        status=1
        echo "fuzz_$target: FINDING, kept in build/fuzz/findings/$target/:"
        grep -E 'invariant broken|ERROR|SUMMARY|Test unit written' "build/fuzz/$target.log" || true
    fi
done
exit $status
