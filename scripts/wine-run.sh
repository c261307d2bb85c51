#!/usr/bin/env bash
# Runs a Windows program under Wine, the way the win32 tests need it:
#   wine-run.sh PROGRAM.exe [ARGS...]   run it, with its exit code
#   wine-run.sh --prepare               only make the prefix and the display ready
#   wine-run.sh --stop                  stop the display and Wine server it started
#
# The Wine prefix lives under the build tree (ZARLO_WINE_STATE, default
# build/win32/wine) and is created once, quietly. Without DISPLAY an Xvfb is
# started on first use, shared by every later run, and stopped by --stop.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
state=${ZARLO_WINE_STATE:-$here/build/win32/wine}
mkdir -p "$state"
export WINEPREFIX=$state/prefix
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export WINEARCH=win32

exec 9>"$state/lock"

stop() {
    flock 9
    # The Wine server first: its programs would complain of a display that went away.
    [ -d "$WINEPREFIX" ] && wineserver -k 2>/dev/null || true
    if [ -f "$state/xvfb.pid" ]; then
        kill "$(cat "$state/xvfb.pid")" 2>/dev/null || true
        rm -f "$state/xvfb.pid" "$state/xvfb.display"
    fi
}

start_display() {
    if [ -f "$state/xvfb.pid" ] && kill -0 "$(cat "$state/xvfb.pid")" 2>/dev/null; then
        DISPLAY=$(cat "$state/xvfb.display")
        return
    fi
    local n=90
    while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    echo $! >"$state/xvfb.pid"
    echo ":$n" >"$state/xvfb.display"
    for _ in $(seq 100); do
        [ -e "/tmp/.X11-unix/X$n" ] && break
        sleep 0.05
    done
    DISPLAY=":$n"
}

if [ "${1:-}" = "--stop" ]; then
    stop
    exit 0
fi

flock 9
if [ -z "${DISPLAY:-}" ]; then
    start_display
fi
export DISPLAY
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wine wineboot -i >/dev/null 2>&1 || true
    wineserver -w
fi
# No window manager runs under Xvfb: windows are to be placed exactly where
# asked, and destroying a window that was once active must not wait for a
# manager to let it go (about 2 s a window otherwise).
if [ ! -f "$state/unmanaged" ]; then
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    wineserver -w
    touch "$state/unmanaged"
fi
flock -u 9

[ "${1:-}" = "--prepare" ] && exit 0
exec wine "$@"
