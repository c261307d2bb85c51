#!/usr/bin/env bash
# The README's commands that run Windows programs print their own output and
# nothing of Wine's: the wrapper's example from README.md, run as by hand with
# no Wine running, and the demo through `make demo` (without screenshots).
# A broken X connection of one of Wine's background processes, or an err: or
# fixme: line, fails the test. The demo on a display of its own must not
# suggest that display for watching it; on a display that no X server serves
# it must say so, naming it, fail, and leave the earlier screenshots.
# `make demo` runs here with a stand-in for cmake that talks as a build does
# (the build itself is done): its lines must not show when it succeeds, and
# must show, with the demo not run, when it fails; either way its first line
# says what it builds and where the build log is, a log of the test's own
# (build/demo-build.log, a user's, stays as it was). The wrapper given a
# program that is not there says so and what builds it.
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

# The stand-ins, succeeding and failing, found before the real cmake. make
# runs as from a shell, not as a part of the make that runs the tests, and
# the demo on a display of its own.
stand_ins=$(mktemp -d)
trap 'rm -rf "$stand_ins"' EXIT
build_lines='^-- The CXX compiler identification|^\[ *[0-9]+%\]'
for outcome in succeeding failing; do
    mkdir "$stand_ins/$outcome"
    status=0
    [ "$outcome" = failing ] && status=1
    printf '#!/bin/sh\necho "-- The CXX compiler identification is GNU"\necho "[ 50%%] Building CXX object x.obj"\nexit %d\n' \
        "$status" >"$stand_ins/$outcome/cmake"
    chmod +x "$stand_ins/$outcome/cmake"
done
demo_log=$stand_ins/demo-build.log
make_demo() {
    env -u DISPLAY -u MAKEFLAGS -u MFLAGS -u MAKELEVEL PATH="$stand_ins/$1:$PATH" \
        make demo DEMO_OPTIONS=--no-screenshots DEMO_BUILD_LOG="$demo_log"
}
first_line="make demo: building zarlo.dll, saori-host.exe and zarlo-demo.exe in build/win32 (output in $demo_log)"
users_log=$(sha256sum build/demo-build.log 2>/dev/null || echo none)

example=$(grep -m1 '^scripts/wine-run.sh build/win32/saori-host.exe ' README.md) ||
    { echo "FAILED: README.md has no scripts/wine-run.sh example" >&2; exit 1; }
code=0
output=$(bash -c "$example" 2>&1) || code=$?
check_quiet "$example" "$output"
[ "$code" -eq 0 ] && [ "$output" = $'SAORI/1.0 204 No Content\r' ] ||
    fail "$example: exit $code, printed:"$'\n'"$output"

code=0
output=$(make_demo succeeding 2>&1) || code=$?
check_quiet "make demo" "$output"
[ "$code" -eq 0 ] && grep -q '^Every step as the module promises\.' <<<"$output" ||
    fail "make demo: exit $code, printed:"$'\n'"$output"
# After the first line, the demo's own, the first of which may say that Wine
# prepares its first run.
demo_lines=$(sed '1d; /^Preparing Wine for its first run here/d' <<<"$output")
[ "$(head -n 1 <<<"$output")" = "$first_line" ] && [[ $demo_lines == "zarlo demo on "* ]] &&
    ! grep -qE "$build_lines" <<<"$output" ||
    fail "make demo whose build succeeds printed more than its first line and the demo's lines:"$'\n'"$output"
own_display=$(sed -n 's/.*(Xvfb \(:[0-9]*\)).*/\1/p' <<<"$output")
if [ -z "$own_display" ]; then
    fail "scripts/demo.sh without DISPLAY names no Xvfb of its own:"$'\n'"$output"
else
    # Only the line that says where it runs names the display.
    naming=$(grep -cE "(^|[^0-9])$own_display([^0-9]|\$)" <<<"$output" || true)
    [ "$naming" -eq 1 ] || fail "scripts/demo.sh names its own display $own_display $naming times:"$'\n'"$output"
fi

# A build that fails shows its lines, and the demo does not start.
code=0
output=$(make_demo failing 2>&1) || code=$?
[ "$code" -ne 0 ] && [ "$(grep -cE "$build_lines" <<<"$output")" -eq 2 ] &&
    grep -qxF "make demo: the build failed; its output is above and in $demo_log" <<<"$output" &&
    [ "$(head -n 1 <<<"$output")" = "$first_line" ] && ! grep -q '^zarlo demo' <<<"$output" ||
    fail "make demo whose build fails: exit $code, printed:"$'\n'"$output"
[ "$(sha256sum build/demo-build.log 2>/dev/null || echo none)" = "$users_log" ] ||
    fail "make demo in the test changed build/demo-build.log"

# A program that is not there, as before a build.
code=0
output=$(scripts/wine-run.sh build/win32/no-such-program.exe --version 2>&1) || code=$?
[ "$code" -eq 127 ] && [ "$output" = "wine-run.sh: there is no build/win32/no-such-program.exe: make win32 builds every Windows program (make demo only zarlo.dll, saori-host.exe and zarlo-demo.exe)" ] ||
    fail "wine-run.sh with a program that is not there: exit $code, printed:"$'\n'"$output"

# A display that no X server serves (a high number: Xvfb -displayfd takes the
# lowest free ones), with screenshots of an earlier run in their folder.
for number in $(seq 59000 59099); do
    [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ] || break
done
shots=build/win32/demo
stand_in=
if [ -z "$(ls -A "$shots" 2>/dev/null)" ]; then
    mkdir -p "$shots"
    stand_in=$shots/step-00-earlier.png
    echo "an earlier screenshot" >"$stand_in"
fi
earlier=$(cd "$shots" && find . -type f -exec sha256sum {} + | sort)
code=0
output=$(DISPLAY=:$number scripts/demo.sh 2>&1) || code=$?
[ "$code" -ne 0 ] && grep -qF "the display :$number (from DISPLAY) cannot be used" <<<"$output" &&
    ! grep -q 'Screenshots of' <<<"$output" ||
    fail "scripts/demo.sh on display :$number, which no X server serves: exit $code, printed:"$'\n'"$output"
[ "$(cd "$shots" && find . -type f -exec sha256sum {} + | sort)" = "$earlier" ] ||
    fail "scripts/demo.sh on display :$number changed the earlier screenshots in $shots"
[ -z "$stand_in" ] || rm -rf "$shots"

[ "$failures" -eq 0 ] || exit 1
echo "the wrapper's example and the demo print no line of Wine's"
