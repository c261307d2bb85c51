#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets: corpus/request/ holds real
request texts, a file for every row of the request-line and command tables;
corpus/session/ holds host sessions in the session target's format: a byte
that names the system, then the steps.
Run it again after changing either; the files are committed."""
import os
import shutil

HERE = os.path.dirname(os.path.abspath(__file__))

# Window handles as the targets' simulated desktops number them.
FIRST, SECOND, THIRD, FOURTH = 65536, 65540, 65544, 65548


def execute(*headers, common=True):
    text = "EXECUTE SAORI/1.0\r\n"
    if common:
        text += "Charset: Shift_JIS\r\nSender: AYA\r\nSecurityLevel: local\r\n"
    for name, value in headers:
        text += f"{name}: {value}\r\n"
    return text + "\r\n"


def hwnd(first, second):
    return execute(("Argument0", "hwnd"), ("Argument1", first), ("Argument2", second), common=False)


REQUESTS = {
    # Request lines.
    "get-version": "GET Version SAORI/1.0\r\nCharset: UTF-8\r\nSender: AYA\r\n\r\n",
    "get-version-bare": "GET Version SAORI/1.0\r\n\r\n",
    "get-version-longer-line": "GET Version SAORI/1.00 and more\r\n\r\n",
    "get-version-no-crlf": "GET Version SAORI/1.0",
    "get-version-lower-case": "get version saori/1.0\r\n\r\n",
    "get-version-1.1": "GET Version SAORI/1.1\r\n\r\n",
    "get-version-leading-space": " GET Version SAORI/1.0\r\n\r\n",
    "execute-1.1": "EXECUTE SAORI/1.1\r\nArgument0: zarlo\r\n\r\n",
    "execute-lower-case": "execute saori/1.0\r\nArgument0: zarlo\r\n\r\n",
    "execute-short": "EXECUTE SAORI/1.\r\n\r\n",
    "notify": "NOTIFY SAORI/1.0\r\nCharset: UTF-8\r\n\r\n",
    "a-response": "SAORI/1.0 204 No Content\r\n\r\n",
    "empty": "",
    "crlf": "\r\n",
    "nul-bytes": "\0\0\0\0",
    # Commands.
    "no-argument0": execute(("Argument1", FIRST), ("Argument2", SECOND)),
    "hwnd": hwnd(FIRST, SECOND),
    "hwnd-yaya": "EXECUTE SAORI/1.0\r\nCharset: Shift_JIS\r\nSender: AYA\r\nSecurityLevel: local\r\n"
                 f"Argument0: hwnd\r\nArgument1: {FIRST}\r\nArgument2: {SECOND}\r\n\r\n",
    "hwnd-signed": hwnd("+65536", "-4294901756"),
    "hwnd-empty-second": hwnd(FIRST, ""),
    "hwnd-no-window": hwnd(123, SECOND),
    "hwnd-without-argument2": execute(("Argument0", "hwnd"), ("Argument1", FIRST)),
    "hwnd-without-argument1": execute(("Argument0", "hwnd"), ("Argument2", SECOND)),
    "hwnds": execute(("Argument0", "hwnds"), ("Argument1", f"{FIRST}\x01{SECOND}")),
    "hwnds-three": execute(("Argument0", "hwnds"), ("Argument1", f"{FIRST}\x01{SECOND}\x01{THIRD}")),
    "hwnds-without-separator": execute(("Argument0", "hwnds"), ("Argument1", f"{FIRST} {SECOND}")),
    "hwnds-without-argument1": execute(("Argument0", "hwnds"), ("Argument2", SECOND)),
    "zarlo": execute(("Argument0", "zarlo")),
    "unzarlo": execute(("Argument0", "unzarlo")),
    "unknown-command": execute(("Argument0", "unknown")),
    "empty-command": execute(("Argument0", "")),
    "upper-case-command": execute(("Argument0", "HWND"), ("Argument1", FIRST), ("Argument2", SECOND)),
    "two-argument0": execute(("Argument0", "hwnd"), ("Argument0", "zarlo"),
                             ("Argument1", FIRST), ("Argument2", SECOND)),
    "headers-after-blank-line": f"EXECUTE SAORI/1.0\r\n\r\nArgument0: hwnd\r\nArgument1: {FIRST}\r\n"
                                f"Argument2: {SECOND}\r\n\r\n",
    "bare-cr-and-lf": f"EXECUTE SAORI/1.0\r\nArgument0: hwnd\rArgument1: {FIRST}\nArgument2: 1\r\n\r\n",
}

# Session steps; each operation's number is its place in the target's list.
RAW, BIND, ZARLO, UNZARLO, MOVE, RESIZE, RESTACK, DESTROY, CREATE, FAIL, REFUSE, END, UNLOAD, \
    MESSAGE, LOAD, GET_VERSION, MINIMIZE, STAY_ON_TOP, CREATE_HIDDEN, SHOW_OR_HIDE, HANDLE_NEWS, \
    HANDLE_MOVES = range(22)
NO_WINDOW, NOWHERE, TOP, BOTTOM = 4, 5, 4, 5
HOST, OTHER = 0, 1
# The session's first byte: the system's bits.
WINDOWS, UNDER_WINE, MOVES_POSTED, EVERY_MOVE_REPORTED = 0, 1, 2, 4
# Wine as hosts meet it: the X server's screen, and moves of another thread's
# windows posted to that thread.
WINE = UNDER_WINE | MOVES_POSTED


def raw(text):
    data = text.encode("latin-1")[:255]
    return bytes([RAW, len(data)]) + data


def op(*values):
    return bytes(v & 0xFF for v in values)


def heap_fault(nth, onward=False):
    return op(FAIL, ((nth - 1) << 2) | (2 if onward else 0))


def global_fault(nth, onward=False):
    return op(FAIL, ((nth - 1) << 2) | (2 if onward else 0) | 1)


SESSIONS = {
    "follow-on-one-thread": [
        op(BIND, 0, 1, 0), op(ZARLO), op(MOVE, 0, 5, 3), op(MOVE, 1, -10, 2), op(RESIZE, 0, 40, 30),
        op(RESTACK, 3, 1), op(MOVE, 1, 7, 7), op(RESTACK, 0, TOP), op(UNZARLO), op(MOVE, 0, 20, 20),
        op(ZARLO), op(UNLOAD)],
    "second-on-another-thread": [
        op(BIND, 0, 2, 1), op(ZARLO), op(MOVE, 0, 30, 1), op(MOVE, 2, -30, 1), op(RESTACK, 2, BOTTOM),
        op(MOVE, 0, 1, 1)],
    "first-on-another-thread": [
        op(BIND, 2, 0, 2), op(ZARLO), op(MOVE, 2, 3, 3), op(MOVE, 0, 9, 9), op(RESTACK, 2, TOP)],
    "rebind-while-following": [
        op(BIND, 0, 1, 0), op(ZARLO), op(BIND, 2, 3, 1), op(MOVE, 2, 4, 4), op(ZARLO), op(MOVE, 3, 8, 8),
        op(BIND, 0, 1, 0), op(MOVE, 0, 2, 2)],
    "windows-destroyed": [
        op(BIND, 0, 1, 0), op(ZARLO), op(DESTROY, 1), op(MOVE, 0, 12, 12), op(ZARLO), op(DESTROY, 0),
        op(UNZARLO), op(CREATE, 0, HOST), op(BIND, 0, 1, 0), op(ZARLO), op(MOVE, 0, 1, 1)],
    "thread-ends": [
        op(BIND, 2, 3, 0), op(ZARLO), op(END, OTHER), op(MOVE, 2, 1, 1), op(UNLOAD), op(CREATE, 2, OTHER),
        op(BIND, 2, 0, 0), op(ZARLO), op(END, OTHER), op(BIND, 0, 1, 0), op(ZARLO), op(MOVE, 1, 5, 5)],
    "hook-refused": [
        op(REFUSE, 0), op(BIND, 0, 1, 0), op(ZARLO), op(REFUSE, 0), op(BIND, 0, 1, 0), op(ZARLO),
        op(REFUSE, 2), op(BIND, 2, 3, 1), op(ZARLO), op(BIND, 2, 3, 1)],
    "unhook-refused": [
        op(BIND, 0, 1, 0), op(ZARLO), op(REFUSE, 1), op(BIND, 2, 3, 0), op(MOVE, 0, 3, 3), op(UNLOAD),
        op(REFUSE, 1), op(REFUSE, 3), op(UNLOAD), op(UNLOAD)],
    "unhook-refused-at-detach": [op(BIND, 0, 1, 0), op(ZARLO), op(REFUSE, 1)],
    "both-refused-in-sequence": [
        op(BIND, 0, 1, 0), op(REFUSE, 3), op(REFUSE, 2 | (1 << 2)), op(BIND, 2, 3, 0), op(BIND, 2, 3, 0),
        op(ZARLO), op(BIND, 0, 1, 0), op(ZARLO)],
    "memory-refused": [
        heap_fault(1), op(BIND, 0, 1, 0), heap_fault(2), op(BIND, 0, 1, 0), heap_fault(5), op(ZARLO),
        op(BIND, 0, 1, 0), global_fault(1), op(ZARLO), heap_fault(3, True), op(GET_VERSION),
        global_fault(1, True), op(BIND, 2, 3, 1), op(MOVE, 2, 1, 1)],
    "no-window-named": [
        op(BIND, NO_WINDOW, 1, 0), op(ZARLO), op(BIND, NOWHERE, 1, 1), op(BIND, 0, NO_WINDOW, 0),
        op(ZARLO), op(MOVE, 0, 4, 4), op(BIND, 0, NOWHERE, 2), op(ZARLO), op(MOVE, 0, 5, 5)],
    "same-window-twice": [op(BIND, 0, 0, 0), op(ZARLO), op(MOVE, 0, 6, 6), op(RESTACK, 0, BOTTOM)],
    "messages-and-load": [
        op(LOAD), op(GET_VERSION), op(BIND, 0, 1, 0), op(ZARLO), op(MESSAGE, 0, 0), op(MESSAGE, 1, 0x46),
        op(LOAD), op(UNLOAD)],
    "minimized-and-restored": [
        op(BIND, 0, 1, 0), op(ZARLO), op(MINIMIZE, 1), op(MOVE, 0, 7, 7), op(ZARLO), op(MINIMIZE, 1),
        op(MINIMIZE, 0), op(MOVE, 1, 3, 3), op(MINIMIZE, 0), op(BIND, 2, 3, 0), op(MINIMIZE, 2),
        op(ZARLO), op(MINIMIZE, 2)],
    "raised-and-on-top": [
        op(BIND, 0, 1, 0), op(ZARLO), op(RESTACK, 0, TOP), op(STAY_ON_TOP, 1), op(RESTACK, 0, TOP),
        op(STAY_ON_TOP, 0), op(RESTACK, 0, TOP), op(RESTACK, 2, TOP), op(STAY_ON_TOP, 2),
        op(RESTACK, 0, TOP), op(BIND, 2, 3, 0), op(ZARLO), op(RESTACK, 2, TOP)],
    "raw-requests": [raw(REQUESTS["hwnd"]), raw(REQUESTS["zarlo"]), op(MOVE, 0, 3, 3),
                     raw(REQUESTS["hwnds-three"]), raw(REQUESTS["unzarlo"]), raw(REQUESTS["empty-command"]),
                     raw(REQUESTS["get-version"]), raw(hwnd(THIRD, FIRST)), raw(REQUESTS["zarlo"]),
                     op(MOVE, 2, 9, 9)],
}

# Sessions under Wine with the host's other windows, as balloons are: made
# hidden over the pair, shown and hidden again, staying on top, and with the
# second window of another thread, whose moves wait for that thread.
WINE_SESSIONS = {
    "wine-balloon-hidden-then-shown": [
        op(BIND, 0, 1, 0), op(ZARLO), op(CREATE_HIDDEN, 2, HOST), op(RESTACK, 0, TOP), op(HANDLE_NEWS, HOST),
        op(SHOW_OR_HIDE, 2), op(RESTACK, 0, TOP), op(HANDLE_NEWS, HOST), op(SHOW_OR_HIDE, 2),
        op(RESTACK, 0, TOP), op(MOVE, 0, 2, 2)],
    "wine-balloon-over-the-pair": [
        op(BIND, 0, 1, 0), op(ZARLO), op(CREATE, 2, HOST), op(RESTACK, 0, TOP), op(HANDLE_NEWS, HOST),
        op(RESTACK, 0, BOTTOM), op(RESTACK, 1, TOP), op(RESTACK, 0, TOP), op(MOVE, 2, 30, 30),
        op(RESTACK, 0, TOP)],
    "wine-all-staying-on-top": [
        op(BIND, 0, 1, 0), op(ZARLO), op(CREATE_HIDDEN, 2, HOST), op(STAY_ON_TOP, 2), op(STAY_ON_TOP, 1),
        op(STAY_ON_TOP, 0), op(SHOW_OR_HIDE, 2), op(RESTACK, 0, TOP), op(HANDLE_NEWS, HOST),
        op(RESTACK, 0, TOP)],
    "wine-window-on-top-above-the-pair": [
        op(BIND, 0, 1, 0), op(ZARLO), op(STAY_ON_TOP, 3), op(MOVE, 3, 1, 1), op(RESTACK, 0, TOP),
        op(SHOW_OR_HIDE, 3), op(RESTACK, 0, TOP), op(HANDLE_NEWS, HOST)],
    "wine-second-on-another-thread": [
        op(DESTROY, 3), op(BIND, 0, 2, 0), op(ZARLO), op(MOVE, 2, 0, 6), op(HANDLE_MOVES, OTHER),
        op(RESTACK, 0, TOP),
        op(HANDLE_NEWS, HOST), op(HANDLE_MOVES, OTHER), op(HANDLE_NEWS, OTHER), op(CREATE_HIDDEN, 1, HOST),
        op(RESTACK, 0, TOP), op(HANDLE_MOVES, OTHER), op(SHOW_OR_HIDE, 1), op(RESTACK, 0, TOP),
        op(HANDLE_NEWS, HOST), op(HANDLE_MOVES, OTHER), op(MOVE, 0, 3, 0), op(HANDLE_MOVES, OTHER)],
    "wine-window-of-another-thread-between": [
        op(BIND, 0, 1, 0), op(ZARLO), op(MOVE, 3, 1, 1), op(RESTACK, 3, TOP), op(RESTACK, 0, TOP),
        op(HANDLE_NEWS, HOST), op(HANDLE_NEWS, OTHER), op(DESTROY, 3), op(RESTACK, 0, TOP)],
    "wine-every-move-reported": [
        op(BIND, 0, 1, 0), op(ZARLO), op(CREATE, 2, HOST), op(RESTACK, 0, TOP), op(BIND, 0, 3, 1), op(ZARLO),
        op(MOVE, 3, 0, 4), op(RESTACK, 0, TOP), op(HANDLE_MOVES, OTHER), op(HANDLE_NEWS, HOST)],
    "wine-second-on-another-thread-hidden-between": [
        op(DESTROY, 3), op(BIND, 0, 2, 0), op(ZARLO), op(MOVE, 2, 0, 6), op(SHOW_OR_HIDE, 1),
        op(RESTACK, 0, TOP), op(HANDLE_MOVES, OTHER), op(RESTACK, 0, TOP), op(RESTACK, 0, TOP),
        op(HANDLE_MOVES, OTHER), op(HANDLE_NEWS, HOST), op(MOVE, 0, 2, 0), op(HANDLE_MOVES, OTHER)],
    # A window hidden while the hook raises it, shown again with a shown
    # window before it in the list: the X server has it where the raises
    # made since left it, while the list is in order, and the screen is
    # checked against the list at the show.
    "wine-second-hidden-while-raised": [
        op(BIND, 0, 1, 0), op(ZARLO), op(CREATE, 2, HOST), op(SHOW_OR_HIDE, 1), op(RESTACK, 0, TOP),
        op(SHOW_OR_HIDE, 1)],
    "wine-balloon-hidden-while-raised": [
        op(BIND, 0, 1, 0), op(ZARLO), op(CREATE_HIDDEN, 2, HOST), op(MOVE, 2, 1, 6), op(CREATE, 3, HOST),
        op(RESTACK, 0, TOP), op(SHOW_OR_HIDE, 2), op(MOVE, 0, 1, 0)],
    # A balloon left hidden over the second while the host hides the second
    # and shows it again before following starts: the X server raises the
    # second over the balloon, which, shown later behind a shown window,
    # stays under the second there, as it does without the module.
    "wine-balloon-passed-while-hidden": [
        op(BIND, 0, 1, 0), op(CREATE_HIDDEN, 3, HOST), op(SHOW_OR_HIDE, 1), op(SHOW_OR_HIDE, 1),
        op(CREATE, 2, HOST), op(ZARLO), op(RESIZE, 3, 41, 41), op(SHOW_OR_HIDE, 3)],
    # A balloon that the host puts behind another one, which Wine carries to
    # no X server: once the other is hidden and shown again over the pair
    # behind a new window, the screen has the first balloon in front of it,
    # as the host left it.
    "wine-balloon-put-behind-another-shown-again": [
        op(BIND, 0, 1, 0), op(ZARLO), op(CREATE, 2, HOST), op(CREATE, 3, HOST), op(RESTACK, 3, 2),
        op(SHOW_OR_HIDE, 2), op(RESIZE, 2, 60, 60), op(RESIZE, 3, 60, 60), op(CREATE, 3, HOST),
        op(SHOW_OR_HIDE, 2)],
    # The second made to stay on top alone: the hook's one call puts the
    # first behind it in the list only, under a hidden balloon that the X
    # server keeps below the first. The pair rebound so that the case has
    # ended, the balloon shown again shows where that call left it.
    "wine-balloon-left-below-while-the-bands-differed": [
        op(BIND, 0, 1, 0), op(CREATE, 2, HOST), op(RESTACK, 1, TOP), op(ZARLO), op(CREATE, 3, HOST),
        op(SHOW_OR_HIDE, 3), op(STAY_ON_TOP, 1), op(BIND, 2, 0, 0), op(ZARLO), op(SHOW_OR_HIDE, 1),
        op(SHOW_OR_HIDE, 3)],
    # The same where the hook's one call itself ends the case: the first put
    # behind a second that has come to stay on top, in front of a hidden
    # balloon that stays on top, comes to stay on top too.
    "wine-balloon-left-below-as-the-first-came-to-stay-on-top": [
        op(BIND, 0, 1, 0), op(CREATE, 2, HOST), op(RESTACK, 1, TOP), op(ZARLO), op(CREATE, 3, HOST),
        op(SHOW_OR_HIDE, 3), op(STAY_ON_TOP, 3), op(STAY_ON_TOP, 1), op(BIND, 2, 0, 0), op(ZARLO),
        op(SHOW_OR_HIDE, 3)],
}


def write(directory, files):
    path = os.path.join(HERE, "corpus", directory)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    for name, data in files.items():
        with open(os.path.join(path, name), "wb") as out:
            out.write(data)


write("request", {name: text.encode("latin-1") for name, text in REQUESTS.items()})
# Each session on Windows, and again under Wine.
sessions = {name: op(WINDOWS) + b"".join(steps) for name, steps in SESSIONS.items()}
sessions.update({"wine-" + name: op(WINE) + b"".join(steps) for name, steps in SESSIONS.items()})
sessions.update({name: op(WINE | (EVERY_MOVE_REPORTED if "reported" in name else 0)) + b"".join(steps)
                 for name, steps in WINE_SESSIONS.items()})
# Every request text as a session of one raw request, where it fits.
for name, text in REQUESTS.items():
    sessions["request-" + name] = op(WINDOWS) + raw(text) + op(ZARLO) + op(MOVE, 0, 2, 2)
write("session", sessions)
