#include "pairing/window_pair.h"

// Moves `other` sideways to the left edge of `source`, then puts the first
// window directly behind the second. Both calls are asynchronous so that a
// window of another thread is moved without waiting for that thread. A
// rectangle that cannot be read (a window destroyed since it was bound) gives
// no position to use, so nothing is moved.
static void line_up(HWND source, HWND other) {
    RECT source_rect;
    RECT other_rect;
    if (!GetWindowRect(source, &source_rect) || !GetWindowRect(other, &other_rect)) return;
    SetWindowPos(other, HWND_TOP, source_rect.left, other_rect.top, 0, 0,
                 SWP_ASYNCWINDOWPOS | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOSIZE);
    SetWindowPos(window_pair.first_window, window_pair.second_window, 0, 0, 0, 0,
                 SWP_ASYNCWINDOWPOS | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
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
