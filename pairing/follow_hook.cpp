#include "pairing/restack.h"
#include "pairing/window_pair.h"

// Whether the rectangle read of `window` is the one it will keep: true for a
// window of the calling thread, whose asynchronous moves are carried out at
// once. A window of another thread may still have a move of ours waiting in
// its queue, so its rectangle can be stale.
static bool reading_is_current(HWND window) {
    return of_this_thread(window);
}

// Puts the first window directly behind the second.
static void restack(HWND first, HWND second) {
    if (runs_under_wine())
        restack_by_raises(first, second);
    else
        put_behind(first, second);
}

// Moves `other` sideways to the left edge of `source`, then puts the first
// window directly behind the second. Both calls are asynchronous so that a
// window of another thread is moved without waiting for that thread. A call
// whose effect is already in place is left out: under Wine each one costs a
// sent message through the thread's hooks and trips to the window server,
// and a system that reports changes that change nothing would re-enter the
// hook without end. A rectangle that cannot be read (a window destroyed
// since it was bound) gives no position to use, so nothing is moved. A pair
// whose two windows are one window has nothing to line up and cannot be put
// behind itself, so it gets no call at all: such a restack, reported as a
// change, would come back here for ever. While either window is minimized
// nothing is lined up: its rectangle is where the system parks minimized
// windows, off the screen, and a move of it would only move its icon;
// restoring it is a change of its own, which lines the pair up again.
static void line_up(HWND source, HWND other) {
    if (source == other) return;
    if (IsIconic(source) || IsIconic(other)) return;
    RECT source_rect;
    RECT other_rect;
    if (!GetWindowRect(source, &source_rect) || !GetWindowRect(other, &other_rect)) return;
    if (source_rect.left != other_rect.left || !reading_is_current(other))
        SetWindowPos(other, HWND_TOP, source_rect.left, other_rect.top, 0, 0,
                     SWP_ASYNCWINDOWPOS | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOSIZE);
    HWND first = window_pair.first_window;
    HWND second = window_pair.second_window;
    if (GetWindow(second, GW_HWNDNEXT) != first) restack(first, second);
}

// Runs after every message that a window of the hooked thread has handled, so
// the common path is two tests and the pass-on. It writes nothing: its own
// moves re-enter it, and each nested call works from the windows as they are.
LRESULT CALLBACK follow_hook_proc(int nCode, WPARAM wParam, LPARAM lParam) {
    if (nCode >= 0 && window_pair.following == 1) {
        const CWPRETSTRUCT* handled = (const CWPRETSTRUCT*)lParam;
        if (handled->message == WM_WINDOWPOSCHANGED) {
            HWND changed = handled->hwnd;
            if (changed == window_pair.first_window) {
                if (window_pair.second_window) line_up(changed, window_pair.second_window);
            } else if (changed == window_pair.second_window) {
                if (window_pair.first_window) line_up(changed, window_pair.first_window);
            }
        }
    }
    return CallNextHookEx(window_pair.hook, nCode, wParam, lParam);
}
