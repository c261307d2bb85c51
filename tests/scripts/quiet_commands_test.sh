#!/usr/bin/env bash
# The README's commands that run Windows programs print their own output and
# nothing of Wine's: the wrapper's example from README.md, run as by hand with
# no Wine running, and the demo as `make demo` runs it (without screenshots).
# A broken X connection of one of Wine's background processes, or an err: or
# fixme: line, fails the test.
#   quiet_commands_test.sh
# It stops any Wine of the build's prefix first: ctest runs it before the
# other Windows tests prepare that prefix.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/../.." && pwd)
. "$source_dir/tests/support/checks.sh"
cd "$source_dir"
wine_noise='X connection|XIO|(^|:)err:|fixme:'

# Output is read through a pipe, which Wine's background processes hold open
# as long as they live: whatever they print at their end is read too.
check_quiet() {
    local what=$1 output=$2
    local noise
    noise=$(grep -E "$wine_noise" <<<"$output" || true)
    [ -z "$noise" ] || fail "$what printed Wine's own lines:"$'\n'"$noise"
}

scripts/wine-run.sh --stop

example=$(grep -m1 '^scripts/wine-run.sh build/win32/saori-host.exe ' README.md) ||
    { echo "FAILED: README.md has no scripts/wine-run.sh example" >&2; exit 1; }
code=0
output=$(bash -c "$example" 2>&1) || code=$?
check_quiet "$example" "$output"
[ "$code" -eq 0 ] && [ "$output" = $'SAORI/1.0 204 No Content\r' ] ||
    fail "$example: exit $code, printed:"$'\n'"$output"

code=0
output=$(env -u DISPLAY scripts/demo.sh --no-screenshots 2>&1) || code=$?
check_quiet "scripts/demo.sh" "$output"
[ "$code" -eq 0 ] && grep -q '^Every step as the module promises\.' <<<"$output" ||
    fail "scripts/demo.sh: exit $code, printed:"$'\n'"$output"

[ "$failures" -eq 0 ] || exit 1
echo "the wrapper's example and the demo print no line of Wine's"
