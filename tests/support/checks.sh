# Sourced by the shell tests: `fail` reports a failed check and counts it in
# `failures`, and the test goes on, so that one run shows every check that fails.
failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}
