#!/usr/bin/env bash
# make bench: builds the benchmark, counts the follow hook's own instructions
# natively under callgrind against the simulated Win32, then runs the Windows
# benchmark under Wine with those counts and prints its one table. The
# request path's own instructions are counted the same way. Build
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

# Exclusive instructions of one hook procedure per message: the count over
# `messages` messages less the count over none (which holds the single call
# that switching following on causes), divided by `messages`.
messages=10000
profiles=build/native/bench
mkdir -p "$profiles"
self_count() {  # profile function
    callgrind_annotate --inclusive=no --auto=no --threshold=100 "$1" |
        awk -v fn=":$2(" 'index($0, fn) { gsub(",", "", $1); print $1; found = 1; exit }
                          END { if (!found) print 0 }'
}
per_message() {  # following function
    local none="$profiles/hook-$1-0.out" many="$profiles/hook-$1-$messages.out"
    step valgrind --tool=callgrind --callgrind-out-file="$none" build/native/hook_instructions "$1" 0
    step valgrind --tool=callgrind --callgrind-out-file="$many" build/native/hook_instructions "$1" "$messages"
    echo $((($(self_count "$many" "$2") - $(self_count "$none" "$2")) / messages))
}
following_on=$(per_message on follow_hook_proc)
following_off=$(per_message off follow_hook_proc)
pass_on=$(per_message off pass_on_hook_proc)

# Exclusive instructions of the module's own functions (those of module/,
# protocol/ and pairing/) per request, counted the same way: `requests`
# requests less none (which holds loading the module and binding a pair).
requests=10000
own_count() {  # profile
    callgrind_annotate --inclusive=no --auto=no --threshold=100 "$1" |
        awk -v root="$PWD/" '
            match($0, /%\)  [^ ]+:/) {
                file = substr($0, RSTART + 4, RLENGTH - 5)
                if (index(file, root) == 1) file = substr(file, length(root) + 1)
                if (file ~ /^(module|protocol|pairing)\//) { gsub(",", "", $1); total += $1 }
            }
            END { print total + 0 }'
}
per_request() {  # kind
    local none="$profiles/request-$1-0.out" many="$profiles/request-$1-$requests.out"
    step valgrind --tool=callgrind --callgrind-out-file="$none" build/native/request_profile "$1" 0
    step valgrind --tool=callgrind --callgrind-out-file="$many" build/native/request_profile "$1" "$requests"
    echo $((($(own_count "$many") - $(own_count "$none")) / requests))
}
typical_request=$(per_request typical)
version_request=$(per_request version)

export ZARLO_WINE_STATE=$PWD/build/win32/wine
trap 'scripts/wine-run.sh --stop' EXIT
# Wine's background processes start here, on a display of their own, so that
# they outlive the benchmark's display quietly.
scripts/wine-run.sh --prepare
scripts/wine-run.sh build/win32/zarlo_bench.exe \
    --hook-instructions="$following_on,$following_off,$pass_on" \
    --request-instructions="$typical_request,$version_request" "$@"
