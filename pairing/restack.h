// Putting the first window of the pair directly behind the second: the one
// call that does it, and the way by raises that Wine needs instead.
#ifndef ZARLO_PAIRING_RESTACK_H
#define ZARLO_PAIRING_RESTACK_H

#include "platform/platform.h"

static inline bool of_this_thread(HWND window) {
    return GetWindowThreadProcessId(window, NULL) == GetCurrentThreadId();
}

// Asynchronous, so that a window of another thread is restacked without
// waiting for that thread; neither moved nor activated.
static const UINT restack_flags = SWP_ASYNCWINDOWPOS | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE;

static inline void put_behind(HWND window, HWND in_front) {
    SetWindowPos(window, in_front, 0, 0, 0, 0, restack_flags);
}

// Puts the first window directly behind the second with raises to the top,
// the one change of stacking that Wine's X11 driver passes to the X server
// (pairing/wine_restack.cpp).
void restack_by_raises(HWND first, HWND second);

#endif
