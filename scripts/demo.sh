#!/usr/bin/env bash
# Runs the demo under Wine and takes a screenshot after each of its steps:
#   scripts/demo.sh            (after the win32 preset has built zarlo-demo)
# On the display in DISPLAY when it is set, else on an Xvfb of its own, which
# is stopped afterwards. Screenshots: build/win32/demo/step-NN-NAME.png.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$here/build/win32
shots=$build/demo
export ZARLO_WINE_STATE=$build/wine
wine_run=$here/scripts/wine-run.sh
. "$here/scripts/xvfb.sh"

# Without a display of the caller's, the demo gets an Xvfb of its own, which
# reports the display number it took.
xvfb_pid=
if [ -z "${DISPLAY:-}" ]; then
    start_xvfb
fi
export DISPLAY
# The wrapper runs the demo on this display rather than on one of its own.
export ZARLO_WINE_DISPLAY=$DISPLAY
trap '"$wine_run" --stop; [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; true' EXIT
"$wine_run" --prepare

rm -rf "$shots"
mkdir -p "$shots"
echo "zarlo demo on display $DISPLAY"

# The demo waits after each step for a line on its standard input; it gets
# one once the screenshot is taken.
coproc demo { "$wine_run" "$build/zarlo-demo.exe" "$build/zarlo.dll" --step-by-step 2>&1; }
demo_pid=$demo_PID
exec 3<&"${demo[0]}" 4>&"${demo[1]}"
while IFS= read -r line <&3; do
    line=${line%$'\r'}
    if [[ $line =~ ^\(step\ ([0-9]+)\ shown:\ ([a-z0-9-]+) ]]; then
        shot=$(printf '%s/step-%02d-%s.png' "$shots" "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}")
        import -window root "$shot"
        echo "      screenshot: ${shot#"$here"/}"
        echo >&4
    else
        printf '%s\n' "$line"
    fi
done
status=0
wait "$demo_pid" || status=$?
echo
echo "Screenshots of every step: ${shots#"$here"/}/"
exit "$status"
