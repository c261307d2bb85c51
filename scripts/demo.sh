#!/usr/bin/env bash
# Runs the demo under Wine and takes a screenshot after each of its steps:
#   scripts/demo.sh [--no-screenshots]   (after the win32 preset has built zarlo-demo)
# On the display in DISPLAY when it is set, else on an Xvfb of its own, which
# is stopped afterwards. Screenshots: build/win32/demo/step-NN-NAME.png, which
# replace the earlier ones once the first step is shown (a run that shows no
# step leaves them); --no-screenshots takes none (and needs no ImageMagick),
# as the tests run it.
set -euo pipefail

screenshots=yes
[ "${1:-}" = "--no-screenshots" ] && screenshots=no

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
else
    # A display that cannot be used would show only later, as windows that
    # the demo cannot create: say so now, and name it.
    command -v xdpyinfo >/dev/null || { echo "demo: xdpyinfo is missing (scripts/install-deps.sh)" >&2; exit 1; }
    if ! xdpyinfo >/dev/null 2>&1; then
        {
            echo "zarlo demo: the display $DISPLAY (from DISPLAY) cannot be used (is an X server running there?)."
            echo "Run it with DISPLAY set to your desktop's display, which \`echo \$DISPLAY\` prints in a"
            echo "terminal of your desktop, or without DISPLAY, on a virtual display of its own:"
            echo "env -u DISPLAY make demo"
        } >&2
        exit 1
    fi
fi
export DISPLAY
# The wrapper runs the demo on this display rather than on one of its own.
export ZARLO_WINE_DISPLAY=$DISPLAY
trap '"$wine_run" --stop; [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; true' EXIT
# Wine's first run makes its prefix, quietly: without this line the demo would
# seem to hang.
[ -f "$ZARLO_WINE_STATE/prefix/system.reg" ] ||
    echo "Preparing Wine for its first run here (${ZARLO_WINE_STATE#"$here"/}/prefix), which takes a while, once."
"$wine_run" --prepare

if [ -n "$xvfb_pid" ]; then
    echo "zarlo demo on a virtual display of its own (Xvfb $DISPLAY), not on any screen."
    # Not a display number: any one named here could be the one just taken.
    echo "To watch it, run it with DISPLAY set to your desktop's display, which \`echo \$DISPLAY\`"
    echo "prints in a terminal of your desktop (or run make demo in that terminal)."
else
    echo "zarlo demo on display $DISPLAY (from DISPLAY)"
fi

# The demo waits after each step for a line on its standard input; it gets
# one once the screenshot is taken.
shown=0
coproc demo { "$wine_run" "$build/zarlo-demo.exe" "$build/zarlo.dll" --step-by-step 2>&1; }
demo_pid=$demo_PID
exec 3<&"${demo[0]}" 4>&"${demo[1]}"
while IFS= read -r line <&3; do
    line=${line%$'\r'}
    if [[ $line =~ ^\(step\ ([0-9]+)\ shown:\ ([a-z0-9-]+) ]]; then
        if [ "$screenshots" = yes ]; then
            # The earlier screenshots go only once there is a new one to take.
            if [ "$shown" -eq 0 ]; then
                rm -rf "$shots"
                mkdir -p "$shots"
            fi
            shot=$(printf '%s/step-%02d-%s.png' "$shots" "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}")
            import -window root "$shot"
            echo "      screenshot: ${shot#"$here"/}"
        fi
        shown=$((shown + 1))
        echo >&4
    else
        printf '%s\n' "$line"
    fi
done
status=0
wait "$demo_pid" || status=$?
if [ "$screenshots" = yes ]; then
    echo
    if [ "$shown" -eq 0 ] && [ -n "$(ls -A "$shots" 2>/dev/null)" ]; then
        echo "No step was shown, so no screenshot was taken; the earlier ones are still in ${shots#"$here"/}/."
    elif [ "$shown" -eq 0 ]; then
        echo "No step was shown, so no screenshot was taken."
    elif [ "$status" -eq 0 ]; then
        echo "Screenshots of every step: ${shots#"$here"/}/"
    else
        echo "Screenshots of the $shown steps shown: ${shots#"$here"/}/"
    fi
fi
exit "$status"
