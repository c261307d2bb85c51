#!/usr/bin/env bash
# The last line of `make test`: each configuration's totals, from the JUnit
# file of its ctest run (build/PRESET/ctest-results.xml, which the Makefile
# removes before the run, so that a configuration not run says so).
#   scripts/test-totals.sh PRESET...
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
# The count in attribute $1 of the first element, <testsuite ...>, of file $2.
count() {
    local values
    values=$(sed -n "/<testsuite/,/>/s/.*[[:space:]]$1=\"\([0-9]*\)\".*/\1/p" "$2")
    echo "${values%%$'\n'*}"
}
totals=()
for preset in "$@"; do
    results=$here/build/$preset/ctest-results.xml
    if [ ! -f "$results" ]; then
        totals+=("$preset: not run")
        continue
    fi
    tests=$(count tests "$results") failed=$(count failures "$results")
    skipped=$(count skipped "$results") disabled=$(count disabled "$results")
    total="$preset: $((tests - failed - skipped - disabled)) of $tests passed"
    [ "$failed" -eq 0 ] || total+=", $failed failed"
    [ "$skipped" -eq 0 ] || total+=", $skipped skipped"
    [ "$disabled" -eq 0 ] || total+=", $disabled disabled"
    totals+=("$total")
done
line=
for total in "${totals[@]}"; do line+=${line:+; }$total; done
echo "make test: $line"
