#!/usr/bin/env bash
# Builds the fuzz targets with clang at 64 bits (the fuzz preset, build/fuzz)
# and at the DLL's own 32 bits (fuzz32, build/fuzz32), and runs all four side
# by side for a fixed time:
#   fuzz/run.sh [SECONDS]        seconds per target, 60 when not given
# FUZZ_FORKS=N (default 1) runs each target in libFuzzer's fork mode, over N
# processes that share its corpus, so that a long run gives each target N
# times the CPU time; with 1 each target is the one process it always was.
# Each target reads the committed seeds in fuzz/corpus/TARGET and writes the
# inputs it finds worth keeping to BUILD/corpus/TARGET, which later runs start
# from; the 32-bit targets read the 64-bit ones' inputs too. An input that
# breaks an invariant is kept in BUILD/findings/TARGET/ and fails the run; the
# full output of each target is in BUILD/TARGET.log.
set -euo pipefail
seconds=${1:-60}
forks=${FUZZ_FORKS:-1}
case $forks in
    '' | *[!0-9]* | 0) echo "fuzz/run.sh: FUZZ_FORKS must be a count of processes, not '$forks'" >&2; exit 2 ;;
esac
fork_option=()
[ "$forks" -gt 1 ] && fork_option=(-fork="$forks")
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

presets=(fuzz fuzz32)
for preset in "${presets[@]}"; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "${JOBS:-$(nproc)}" >/dev/null
done

targets=(request session)
runs=()
pids=()
for preset in "${presets[@]}"; do
    for target in "${targets[@]}"; do
        out=build/$preset
        mkdir -p "$out/findings/$target"
        # New inputs go to the first directory; the others are only read.
        corpora=("$out/corpus/$target")
        [ "$preset" != fuzz ] && corpora+=("build/fuzz/corpus/$target")
        corpora+=("fuzz/corpus/$target")
        mkdir -p "${corpora[@]}"
        # A session of 1 KiB is some hundreds of steps, far more than the pair
        # has states; shorter inputs run more often.
        max_len=4096
        [ "$target" = session ] && max_len=1024
        "$out/fuzz_$target" ${fork_option[@]+"${fork_option[@]}"} -max_total_time="$seconds" -max_len=$max_len -timeout=10 \
            -dict=fuzz/saori.dict -print_final_stats=1 \
            -artifact_prefix="$out/findings/$target/" \
            "${corpora[@]}" >"$out/$target.log" 2>&1 &
        runs+=("$preset/$target")
        pids+=($!)
    done
done

status=0
for i in "${!runs[@]}"; do
    out=build/${runs[$i]%/*}
    target=${runs[$i]#*/}
    bits=64
    [ "$out" = build/fuzz32 ] && bits=32
    log="$out/$target.log"
    if wait "${pids[$i]}"; then
        if [ "$forks" -eq 1 ]; then
            executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
            # libFuzzer's last status line, "cov: 310 ft: 1203 corp: 250/18Kb":
            # code edges reached, features (edges told apart by how often they
            # ran), and the inputs of the corpus with their size in all.
            read -r edges features inputs size < <(grep -E '^#[0-9]+' "$log" | tail -1 |
                sed -nE 's/.*cov: ([0-9]+) ft: ([0-9]+) corp: ([0-9]+)\/([0-9]+[KMG]?)b.*/\1 \2 \3 \4/p') || true
            size=$(sed -E 's/([0-9]+)$/\1 bytes/; s/([KMG])$/ \1iB/' <<<"${size:-?}")
            corpus="${inputs:-?} inputs ($size)"
            spent="in $seconds s"
        else
            # The fork mode's parent adds up what its finished jobs report:
            # "#1234567: cov: 310 ft: 1203 corp: 250 exec/s 20000 ...", the
            # executions of all forks so far, and the shared corpus without
            # its size. Its last line counts every job.
            read -r executions edges features inputs < <(grep -E '^#[0-9]+: cov:' "$log" | tail -1 |
                sed -nE 's/^#([0-9]+): cov: ([0-9]+) ft: ([0-9]+) corp: ([0-9]+) .*/\1 \2 \3 \4/p') || true
            executions=${executions:-?}
            corpus="${inputs:-?} inputs"
            spent="over $forks processes in $seconds s"
        fi
        echo "fuzz_$target, $bits-bit: $executions executions $spent, no finding; covered" \
             "${edges:-?} code edges, ${features:-?} features (edges by hit count)," \
             "corpus of $corpus"
    else
        status=1
        echo "fuzz_$target, $bits-bit: FINDING, kept in $out/findings/$target/:"
        grep -E 'invariant broken|ERROR|SUMMARY|Test unit written' "$log" || true
    fi
done
exit $status
