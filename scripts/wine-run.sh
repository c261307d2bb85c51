#!/usr/bin/env bash
# Runs a Windows program under Wine, the way the win32 tests need it:
#   wine-run.sh PROGRAM.exe [ARGS...]   run it, with its exit code (127 when
#                                       there is no such file)
#   wine-run.sh --prepare               make the prefix ready and start Wine
#   wine-run.sh --stop                  stop Wine
#
# The Wine prefix lives under the build tree (ZARLO_WINE_STATE, default
# build/win32/wine) and is created once, quietly. Each run gets an Xvfb of its
# own, stopped when the program ends: programs that share an X display take
# the input focus from one another, and each such change restacks windows and
# sends messages, so tests run side by side would disturb each other.
# ZARLO_WINE_DISPLAY names a display to use instead (to watch a run).
# --prepare starts Wine's background processes on a display of their own; a
# program run by hand without it starts them itself, on its own display.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
state=${ZARLO_WINE_STATE:-$here/build/win32/wine}
mkdir -p "$state"
export WINEPREFIX=$state/prefix
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export WINEARCH=win32

. "$here/scripts/xvfb.sh"

xvfb_pid=
# Set when this run's own display serves Wine's background processes.
wine_background_here=
stop_display() {
    if [ -n "$xvfb_pid" ]; then
        # They outlive the program by a moment: a display gone before them
        # makes each one print that its X connection broke.
        [ -n "$wine_background_here" ] && { wineserver -w 2>/dev/null || true; }
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
        xvfb_pid=
    fi
}
trap stop_display EXIT

# Sets DISPLAY to an X server of this run: ZARLO_WINE_DISPLAY, or a new Xvfb
# on a free display, which the server picks and reports itself. The server
# also ends by itself once its last client has gone (-terminate), so none is
# left behind by a run that was cut short.
start_display() {
    if [ -n "${ZARLO_WINE_DISPLAY:-}" ]; then
        export DISPLAY=$ZARLO_WINE_DISPLAY
        return
    fi
    start_xvfb -terminate || exit 1
}

if [ "${1:-}" = "--stop" ]; then
    # The Wine server first: its programs would complain of a display that went away.
    [ -d "$WINEPREFIX" ] && wineserver -k 2>/dev/null || true
    if [ -f "$state/session-xvfb.pid" ]; then
        kill "$(cat "$state/session-xvfb.pid")" 2>/dev/null || true
        rm -f "$state/session-xvfb.pid" "$state/session-xvfb.display"
    fi
    exit 0
fi

# A program named by a path that is not there would end in Wine's bare
# "c0000135" and exit code 53: say so, and what builds the project's own.
if [ -n "${1:-}" ] && [ "$1" != --prepare ] && [[ $1 == */* ]] && [ ! -e "$1" ]; then
    case $(realpath -m "$1") in
    "$here"/build/win32/*)
        echo "wine-run.sh: there is no $1: make win32 builds every Windows program (make demo only zarlo.dll, saori-host.exe and zarlo-demo.exe)" >&2 ;;
    *) echo "wine-run.sh: there is no $1" >&2 ;;
    esac
    exit 127
fi

# The prefix is made once, before tests run side by side: one made lazily by
# parallel processes can fail.
exec 9>"$state/lock"
flock 9
if [ ! -f "$WINEPREFIX/system.reg" ] || [ ! -f "$state/unmanaged" ]; then
    start_display
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        wine wineboot -i >/dev/null 2>&1 || true
        wineserver -w
    fi
    # No window manager runs under Xvfb: windows are to be placed exactly
    # where asked, and destroying a window that was once active must not wait
    # for a manager to let it go (about 2 s a window otherwise).
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    wineserver -w
    touch "$state/unmanaged"
    stop_display
fi
if [ "${1:-}" = "--prepare" ]; then
    # Wine's own background processes (services, the default desktop) start
    # with the first program and live as long as the Wine server, keeping that
    # program's output open; a test runner waiting for the end of a test's
    # output would wait for them. So they start here, on no one's output, with
    # a display of their own, and stay until --stop (or two minutes without
    # any program).
    if [ -f "$state/session-xvfb.pid" ] && kill -0 "$(cat "$state/session-xvfb.pid")" 2>/dev/null; then
        export DISPLAY=$(cat "$state/session-xvfb.display")
    else
        start_display
        if [ -n "$xvfb_pid" ]; then
            echo "$xvfb_pid" >"$state/session-xvfb.pid"
            echo "$DISPLAY" >"$state/session-xvfb.display"
            xvfb_pid=
        fi
    fi
    wineserver -p120 </dev/null >/dev/null 2>&1 9>&- || true
    wine cmd /c exit </dev/null >/dev/null 2>&1 9>&- || true
    exit 0
fi
flock -u 9
exec 9>&-

# A program that finds no Wine server running (one run by hand, or the tests'
# discovery, which comes before --prepare) starts it, and with it Wine's
# background processes, on the display it gets here.
wineserver -k0 2>/dev/null || wine_background_here=yes
start_display
status=0
wine "$@" || status=$?
# Now and then, with many programs at once, Wine's own Unix process dies of
# SIGSEGV (status 139) as a program exits, after the program has done its
# work: seen after a test had printed its passing summary. A Windows program's
# own faults end it with their exception code instead, never 139. Such a run
# is made once more, and said so; a program that ends so again keeps it.
if [ "$status" -eq 139 ]; then
    echo "wine-run.sh: Wine itself ended with SIGSEGV (status 139); running $1 once more" >&2
    status=0
    wine "$@" || status=$?
fi
exit "$status"
