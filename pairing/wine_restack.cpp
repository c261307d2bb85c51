#include "pairing/restack.h"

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

static void raise_to_top(HWND window) {
    SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, restack_flags);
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
void restack_by_raises(HWND first, HWND second) {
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
