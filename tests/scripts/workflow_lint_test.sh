#!/usr/bin/env bash
# The check of the workflows (.ci/actionlint/lint.js) finds what breaks a
# workflow: each row below breaks a copy of .github/workflows/ci.yml in one
# way, and the check must fail on it with the finding named; the workflow
# itself must pass, and a check of nothing must fail.
#   workflow_lint_test.sh
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/../.." && pwd)
. "$source_dir/tests/support/checks.sh"
lint=$source_dir/.ci/actionlint/lint.js
workflow=$source_dir/.github/workflows/ci.yml
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# What is broken | the sed expression that breaks it | a part of the finding
breakages=(
    "a misspelt key of a job|s/^    timeout-minutes: 30$/    timeout-minuts: 30/|unexpected key \"timeout-minuts\" for \"job\" section"
    "a job that needs no such job|s/^    needs: linux$/    needs: linx/|needs job \"linx\" which does not exist"
    "a runner that does not exist|s/^    runs-on: windows-latest$/    runs-on: windows-lastest/|label \"windows-lastest\" is unknown"
    "a step without run or uses|s/^        run: bash .ci\/run$/        rnu: bash .ci\/run/|unexpected key \"rnu\" for \"step\" section"
    "a time limit that is no number|s/^    timeout-minutes: 120$/    timeout-minutes: two hours/|float number literal, but found plain text"
)

if ! output=$(node "$lint" "$workflow" 2>&1); then
    fail "the workflow itself has findings:"$'\n'"$output"
fi

for row in "${breakages[@]}"; do
    IFS='|' read -r what expression finding <<<"$row"
    broken=$work/ci.yml
    sed "$expression" "$workflow" >"$broken"
    # A row whose expression no longer matches would test the workflow as it is.
    if cmp -s "$broken" "$workflow"; then
        fail "$what: the expression changes nothing in the workflow"
        continue
    fi
    status=0
    output=$(node "$lint" "$broken" 2>&1) || status=$?
    [ "$status" -eq 1 ] || fail "$what: the check exited $status, not 1:"$'\n'"$output"
    [[ $output == *"$finding"* ]] || fail "$what: no finding with '$finding' in:"$'\n'"$output"
done

status=0
output=$(cd "$work" && node "$lint" nothing-here.yml 2>&1) || status=$?
[ "$status" -eq 2 ] || fail "a workflow that is not there: the check exited $status, not 2"

if [ "$failures" -ne 0 ]; then
    echo "$failures failures" >&2
    exit 1
fi
echo "workflow check: the workflow passes, ${#breakages[@]} ways to break it each found"
