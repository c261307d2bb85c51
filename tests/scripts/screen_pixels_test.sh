#!/usr/bin/env bash
# The desktop's device context, through which the Windows tests and the demo
# read what the screen shows, gives the X server's own pixels. The demo runs
# step by step on an Xvfb of its own and says, at each step where its two
# windows overlap, where it read the screen and what it saw; ImageMagick's
# import reads the same point from the X server, which must agree.
set -euo pipefail

here=$(cd "$(dirname "$0")/../.." && pwd)
build=$here/build/win32
export ZARLO_WINE_STATE=$build/wine
. "$here/scripts/xvfb.sh"
start_xvfb -terminate
export ZARLO_WINE_DISPLAY=$DISPLAY

coproc demo { "$here/scripts/wine-run.sh" "$build/zarlo-demo.exe" "$build/zarlo.dll" --step-by-step 2>&1; }
demo_pid=$demo_PID
exec 3<&"${demo[0]}" 4>&"${demo[1]}"
compared=0
differed=0
while IFS= read -r line <&3; do
    line=${line%$'\r'}
    [[ $line =~ ^\(step\ ([0-9]+)\ shown ]] || continue
    step=${BASH_REMATCH[1]}
    if [[ $line =~ screen\ at\ ([0-9]+),([0-9]+):\ ([0-9A-F]{6}) ]]; then
        x=${BASH_REMATCH[1]} y=${BASH_REMATCH[2]} read_by_demo=${BASH_REMATCH[3]}
        pixel=$(import -window root -crop "1x1+$x+$y" -depth 8 txt:- | tail -n 1)
        [[ $pixel =~ \#([0-9A-F]{6}) ]] || { echo "step $step: import gave no pixel: $pixel"; exit 1; }
        from_x=${BASH_REMATCH[1]}
        compared=$((compared + 1))
        if [ "$from_x" != "$read_by_demo" ]; then
            echo "step $step at $x,$y: the demo read #$read_by_demo, the X server shows #$from_x"
            differed=$((differed + 1))
        fi
    fi
    echo >&4
done
status=0
wait "$demo_pid" || status=$?
kill "$xvfb_pid" 2>/dev/null || true

echo "$compared points compared, $differed differed; the demo exited with $status"
# The demo's path overlaps its windows in ten of its steps.
[ "$compared" -ge 10 ] && [ "$differed" -eq 0 ] && [ "$status" -eq 0 ]
