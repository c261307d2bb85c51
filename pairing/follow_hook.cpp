#include "pairing/window_pair.h"

static bool of_this_thread(HWND window) {
    return GetWindowThreadProcessId(window, NULL) == GetCurrentThreadId();
}

// Whether the rectangle read of `window` is the one it will keep: true for a
// window of the calling thread, whose asynchronous moves are carried out at
// once. A window of another thread may still have a move of ours waiting in
// its queue, so its rectangle can be stale.
static bool reading_is_current(HWND window) {
    return of_this_thread(window);
}

// Whether `window` stays on top of the windows that do not (WS_EX_TOPMOST).
static bool stays_on_top(HWND window) {
    return (GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
}

// Whether `window` is at the top of its band: no window stands above it, or
// only windows that stay on top while it does not.
static bool at_top_of_band(HWND window, bool on_top) {
    HWND above = GetWindow(window, GW_HWNDPREV);
    return above == NULL || (!on_top && stays_on_top(above));
}

// How many windows of the pair's band stand above the second, the first
// aside; -1 where one of them belongs to another thread, which is not ours
// to move.
static int others_above(HWND first, HWND second, bool on_top) {
    int others = 0;
    for (HWND above = GetWindow(second, GW_HWNDPREV); above != NULL && stays_on_top(above) == on_top;
         above = GetWindow(above, GW_HWNDPREV)) {
        if (above == first) continue;
        if (!of_this_thread(above)) return -1;
        others++;
    }
    return others;
}

// Whether a shown window stands between the first, at the top of its band,
// and the second.
static bool any_shown_between(HWND first, HWND second) {
    for (HWND between = GetWindow(first, GW_HWNDNEXT); between != NULL && between != second;
         between = GetWindow(between, GW_HWNDNEXT))
        if (IsWindowVisible(between)) return true;
    return false;
}

static const UINT restack_flags = SWP_ASYNCWINDOWPOS | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE;

static void raise_to_top(HWND window) {
    SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, restack_flags);
}

static void put_behind(HWND window, HWND in_front) {
    SetWindowPos(window, in_front, 0, 0, 0, 0, restack_flags);
}

// A wait for nothing, which returns at once. Under Wine it first sends the X
// server what this thread still holds back (the raise of a window that has
// just been activated), then handles the exposures the X server has sent
// back (QS_PAINT: those alone, and none sends a message). A second window of
// another thread is raised by that thread. Without this, the held-back raise
// could reach the X server after it, or this thread could handle the exposure
// of the first window after it: Wine then puts the exposed first back on top
// of its list without a message.
static void catch_up_with_the_window_server() {
    MsgWaitForMultipleObjectsEx(0, NULL, 0, QS_PAINT, 0);
}

// Puts the first window directly behind the second under Wine, whose X11
// driver tells the X server of a change of stacking only as a raise to the
// top, and only for a window with no shown window above it in the list:
// "behind that window" never reaches the screen, where the first would stay
// in front of the second. So the same order is made of raises alone: the
// first to the top of the band, then the second, then again each window that
// stood above the second, the nearest first. Every window ends where putting
// the first behind the second leaves it, and the screen shows it so. Windows
// of another thread are not ours to move: where one stands above the second,
// or the two are of different bands, the first is put behind the second.
static void restack_by_raises(HWND first, HWND second) {
    bool second_of_this_thread = of_this_thread(second);
    if (!second_of_this_thread) catch_up_with_the_window_server();
    bool on_top = stays_on_top(first);
    int others = stays_on_top(second) == on_top ? others_above(first, second, on_top) : -1;
    if (others < 0) {
        put_behind(first, second);
        return;
    }
    // A change of the first, which comes back to this hook at once, on this
    // thread, and is restacked from there.
    if (!at_top_of_band(first, on_top)) {
        raise_to_top(first);
        return;
    }
    if (second_of_this_thread) {
        HWND below_second = GetWindow(second, GW_HWNDNEXT);
        raise_to_top(second);
        // The windows that stood above the second now stand between the first
        // and the one that was below the second. Counted, in case the host's
        // own handling of a raise reorders them.
        for (int raised = 0; raised < others; raised++) {
            HWND nearest = below_second != NULL ? GetWindow(below_second, GW_HWNDPREV)
                                                : GetWindow(first, GW_HWNDLAST);
            if (nearest == NULL || nearest == first || nearest == second) break;
            raise_to_top(nearest);
        }
        return;
    }
    // The second's thread carries out what is asked of the second when it
    // next handles messages, after anything this thread does now.
    if (others == 0) {
        raise_to_top(second);
        return;
    }
    if (!any_shown_between(first, second)) {
        // Only hidden windows between: they go above the first, nearest the
        // second first, and the second directly behind the nearest. No shown
        // window then stands before the second, so that one move of it
        // reaches the X server as a raise; asked again by a later change
        // before its thread got to it, it gives the same.
        HWND nearest = NULL;
        for (int raised = 0; raised < others; raised++) {
            HWND above = GetWindow(second, GW_HWNDPREV);
            if (above == NULL || above == first) break;
            raise_to_top(above);
            if (nearest == NULL) nearest = above;
        }
        if (nearest != NULL) put_behind(second, nearest);
        return;
    }
    // A shown window between: the first is put behind the second at once,
    // and the second, once raised, goes back behind the window that then
    // stands directly above it, in its thread's order. A change of the first
    // that comes before that thread has done both may find the order in
    // between.
    put_behind(first, second);
    HWND last_above = GetWindow(second, GW_HWNDPREV);
    raise_to_top(second);
    put_behind(second, last_above);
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
