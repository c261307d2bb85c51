#!/usr/bin/env bash
# The last line of `make test` (scripts/test-totals.sh) against JUnit files
# as ctest writes them: every configuration's totals in the order given, the
# failed, skipped and disabled ones named only where there are some, and a
# configuration without a file (its build failed, or an earlier one did) as
# not run.
#   test_totals_test.sh
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/../.." && pwd)
. "$source_dir/tests/support/checks.sh"

# A tree of its own: the script reads build/PRESET/ beside its own folder.
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/scripts"
cp "$source_dir/scripts/test-totals.sh" "$tree/scripts/"

# The suite's counts on lines of their own, and a test case after them with
# attributes of the same names, as ctest's file has.
junit() {
    local preset=$1 tests=$2 failures=$3 disabled=$4 skipped=$5
    mkdir -p "$tree/build/$preset"
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<testsuite name="x"\n\ttests="%s"\n\tfailures="%s"\n\tdisabled="%s"\n\tskipped="%s"\n\thostname=""\n\ttime="3"\n\ttimestamp="2026-01-01T00:00:00">\n\t<testcase name="a" classname="a" time="1" status="run" tests="99" failures="98">\n\t</testcase>\n</testsuite>\n' \
        "$tests" "$failures" "$disabled" "$skipped" >"$tree/build/$preset/ctest-results.xml"
}

check() {
    local expected=$1 output
    shift
    output=$("$tree/scripts/test-totals.sh" "$@")
    [ "$output" = "$expected" ] || fail "test-totals.sh $*: printed \"$output\", not \"$expected\""
}

junit native 262 0 0 0
junit native32 262 0 0 0
junit win32 121 0 0 0
check "make test: native: 262 of 262 passed; native32: 262 of 262 passed; win32: 121 of 121 passed" \
    native native32 win32
junit win32 121 2 1 3
check "make test: native: 262 of 262 passed; native32: 262 of 262 passed; win32: 115 of 121 passed, 2 failed, 3 skipped, 1 disabled" \
    native native32 win32
rm "$tree/build/native32/ctest-results.xml" "$tree/build/win32/ctest-results.xml"
check "make test: native: 262 of 262 passed; native32: not run; win32: not run" native native32 win32

[ "$failures" -eq 0 ] || exit 1
echo "the totals line of make test gives each configuration's counts"
