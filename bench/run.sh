#!/usr/bin/env bash
# make bench: builds the benchmark, counts the follow hook's own instructions
# natively under callgrind against the simulated Win32, then runs the Windows
# benchmark under Wine with those counts and prints its one table. The
# request path's own instructions are counted the same way, for small
# requests and for large ones of 64 KiB and 1 MiB. Build
# output goes to build/bench.log, shown only when something fails.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${JOBS:-$(nproc)}
log=build/bench.log
mkdir -p build
: >"$log"
step() {
    "$@" >>"$log" 2>&1 || {
        cat "$log" >&2
        echo "bench: failed: $*" >&2
        exit 1
    }
}

step cmake --preset native
step cmake --build --preset native -j "$jobs" --target hook_instructions request_profile
step cmake --preset win32
step cmake --build --preset win32 -j "$jobs" --target zarlo_bench

# Exclusive instructions per message or per request, counted natively under
# callgrind: a profiling program's count over `units` of them less its count
# over none (which holds what setting it up costs: the single call that
# switching following on causes, or loading the module and binding a pair),
# divided by `units`.
profiles=build/native/bench
mkdir -p "$profiles"
per_unit() {  # units program argument counter [counter's argument]
    local units=$1
    shift
    local none="$profiles/$1-$2-0.out" many="$profiles/$1-$2-$units.out"
    step valgrind --tool=callgrind --callgrind-out-file="$none" "build/native/$1" "$2" 0
    step valgrind --tool=callgrind --callgrind-out-file="$many" "build/native/$1" "$2" "$units"
    echo $((($("$3" "$many" "${@:4}") - $("$3" "$none" "${@:4}")) / units))
}

# One hook procedure's own count.
self_count() {  # profile function
    callgrind_annotate --inclusive=no --auto=no --threshold=100 "$1" |
        awk -v fn=":$2(" 'index($0, fn) { gsub(",", "", $1); print $1; found = 1; exit }
                          END { if (!found) print 0 }'
}
following_on=$(per_unit 10000 hook_instructions on self_count follow_hook_proc)
following_off=$(per_unit 10000 hook_instructions off self_count follow_hook_proc)
pass_on=$(per_unit 10000 hook_instructions off self_count pass_on_hook_proc)

# The count of the module's own functions, those of module/, protocol/ and
# pairing/: the instructions that the profile puts in those files. With
# `inlined`, also those it puts in headers inside those functions (the SSE2
# intrinsics and platform helpers that the compiler inlined into the parser),
# so that the scan by sixteen bytes, the part of a large request that goes by
# bytes, is counted whole.
own_count() {  # profile [inlined]
    callgrind_annotate --inclusive=no --auto=no --threshold=100 "$1" |
        awk -v root="$PWD/" -v inlined="${2:-}" '
            match($0, /%\)  [^ ]+:/) {
                file = substr($0, RSTART + 4, RLENGTH - 5)
                function_name = substr($0, RSTART + RLENGTH)
                sub(/ \[[^]]*\]$/, "", function_name)
                gsub(",", "", $1)
                if (index(file, root) == 1) file = substr(file, length(root) + 1)
                if (file ~ /^(module|protocol|pairing)\//) {
                    total += $1
                    own[function_name] = 1
                } else {
                    elsewhere[function_name] += $1
                }
            }
            END {
                if (inlined != "")
                    for (name in elsewhere) if (name in own) total += elsewhere[name]
                print total + 0
            }'
}
typical_request=$(per_unit 10000 request_profile typical own_count)
version_request=$(per_unit 10000 request_profile version own_count)
# Large requests, 4 MiB of each size: their own instructions per request,
# which the benchmark turns into instructions per byte.
large_request=$(per_unit 64 request_profile large own_count inlined)
large_1m_request=$(per_unit 4 request_profile large-1m own_count inlined)

export ZARLO_WINE_STATE=$PWD/build/win32/wine
trap 'scripts/wine-run.sh --stop' EXIT
# Wine's background processes start here, on a display of their own, so that
# they outlive the benchmark's display quietly.
scripts/wine-run.sh --prepare
scripts/wine-run.sh build/win32/zarlo_bench.exe \
    --hook-instructions="$following_on,$following_off,$pass_on" \
    --request-instructions="$typical_request,$version_request" \
    --large-instructions="$large_request,$large_1m_request" "$@"
