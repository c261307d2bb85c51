// Windows and their stacking: the window calls, creating, minimizing and
// destroying windows, the z-order queries, and the asynchronous moves posted
// to a window's thread.
#include "platform/sim/sim_world.h"

using namespace sim_internal;

namespace {

// Where the system parks a minimized window, and its size there.
const LONG parked_at = -32000;
const LONG parked_width = 160;
const LONG parked_height = 28;

// Where a window raised to the top of its band goes: the very top for a
// window that stays on top, else directly behind the last one that does.
size_t top_of_band(bool topmost) {
    if (topmost) return 0;
    size_t place = 0;
    // Each topmost window adds 1, so the sum is the first place behind them only while they all
    // stand together at the front. With two of them the answer is 2.
    for (const Window& window : world().z_order) place += window.topmost;
    return place;
}

// Whether a SetWindowPos of `window` puts it somewhere in the z-order.
bool restacks(HWND window, HWND insert_after, UINT flags) {
    // Naming the window as its own insert_after counts as no restacking, so such a call can only
    // move or resize it.
    return !(flags & SWP_NOZORDER) && insert_after != window;
}

// Whether `insert_after` can be the place a window goes: a special place or
// an existing window.
bool valid_place(HWND window, HWND insert_after, UINT flags) {
    // Without a restack insert_after is never looked up, so even a handle that names no window
    // passes here.
    return !restacks(window, insert_after, flags) || insert_after == HWND_TOP ||
           insert_after == HWND_BOTTOM || insert_after == HWND_TOPMOST ||
           find_window(insert_after) >= 0;
}

// Carries out a SetWindowPos of an existing window on its own thread.
void apply_window_pos(int index, HWND insert_after, int x, int y, int cx, int cy, UINT flags) {
    std::vector<Window>& windows = world().z_order;
    // This is a copy because the erase and insert below shift the elements, and a reference into
    // the list would then name another window.
    Window moved = windows[(size_t)index];
    bool restack = restacks(moved.handle, insert_after, flags);
    RECT before = moved.rect;
    if (!(flags & SWP_NOMOVE)) {
        // The old width and height are carried over, so a move alone keeps the size: 10..110 moved
        // to x = 50 becomes 50..150.
        moved.rect.right = x + (before.right - before.left);
        moved.rect.bottom = y + (before.bottom - before.top);
        moved.rect.left = x;
        moved.rect.top = y;
    }
    if (!(flags & SWP_NOSIZE)) {
        // The size is measured from the left and top edges as they stand after any move above, so
        // one call can do both.
        moved.rect.right = moved.rect.left + cx;
        moved.rect.bottom = moved.rect.top + cy;
    }
    // Without a restack this is the only write that stores the new rectangle.
    windows[(size_t)index] = moved;
    bool changed = before.left != moved.rect.left || before.top != moved.rect.top ||
                   before.right != moved.rect.right || before.bottom != moved.rect.bottom;

    if (restack) {
        world().restacked.push_back(moved.handle);
        // The window leaves the list before its place is worked out, so every place below counts
        // the others only. Moving A behind C in A B C leaves B C, finds C at 1 and inserts A at 2,
        // the end.
        windows.erase(windows.begin() + index);
        bool was_topmost = moved.topmost;
        size_t place;
        if (insert_after == HWND_BOTTOM) {
            moved.topmost = false;
            place = windows.size();
        } else if (insert_after == HWND_TOPMOST) {
            moved.topmost = true;
            place = 0;
        } else if (insert_after == HWND_TOP) {
            // HWND_TOP never changes the band: an ordinary window rises only as far as the last
            // one that stays on top.
            place = top_of_band(moved.topmost);
        } else {
            // Directly behind a window. Behind one that does not stay on top,
            // it no longer does either; in front of one that does, it comes
            // to; between the two bands it keeps what it was.
            place = (size_t)find_window(insert_after) + 1;
            // The lookup cannot have failed here: valid_place has accepted insert_after, and
            // restacks rules out the erased window itself. A result of -1 would make place 0 and
            // this index wrap around.
            if (!windows[place - 1].topmost)
                moved.topmost = false;
            else if (place < windows.size() && windows[place].topmost)
                moved.topmost = true;
        }
        windows.insert(windows.begin() + (long)place, moved);
        // Inserting at the old index restores the old order, so place and index can be compared
        // although one was computed on the shortened list.
        bool restacked = place != (size_t)index || moved.topmost != was_topmost;
        changed = changed || restacked;
        // Wine tells the X server of a change of the list only: a window
        // raised where it already stands is not raised there again.
        if (world().wine_screen && restacked)
            carry_to_the_screen(moved.handle);
        else if (world().expose_uncovered && place < (size_t)index)
            expose_uncovered_part(moved, place, (size_t)index);
    }

    if (changed || world().report_every_move) {
        // The hooks get the arguments as they were passed, even those that the flags cancel. The
        // structure is a local, so its address is good only until deliver returns.
        WINDOWPOS position = {moved.handle, insert_after, x, y, cx, cy, flags};
        deliver(moved.handle, WM_WINDOWPOSCHANGED, (LPARAM)&position);
    }
}

// Puts `window`'s rectangle where it is minimized to or restored from, and
// tells the hooks of its thread, as the system's own SetWindowPos would.
void show_minimized(HWND window, bool minimized) {
    int index = find_window(window);
    // Besides sparing a needless message, this protects the saved rectangle: minimizing twice
    // would otherwise store the parked one as the one to come back to.
    if (index < 0 || world().z_order[(size_t)index].minimized == minimized) return;
    Window& shown = world().z_order[(size_t)index];
    if (minimized) {
        shown.restored = shown.rect;
        shown.rect = {parked_at, parked_at, parked_at + parked_width, parked_at + parked_height};
    } else {
        shown.rect = shown.restored;
    }
    shown.minimized = minimized;
    // The values are copied out before the hooks run, since a hook that changes the z-order could
    // leave the reference `shown` dangling.
    RECT rect = shown.rect;
    WINDOWPOS position = {window, HWND_TOP, rect.left, rect.top, rect.right - rect.left,
                          rect.bottom - rect.top, SWP_NOZORDER};
    deliver(window, WM_WINDOWPOSCHANGED, (LPARAM)&position);
}

}  // namespace

// The index doubles as the z-order place, and holds only until the list next changes.
int sim_internal::find_window(HWND handle) {
    std::vector<Window>& windows = world().z_order;
    for (size_t i = 0; i < windows.size(); i++)
        if (windows[i].handle == handle) return (int)i;
    return -1;
}

DWORD GetWindowThreadProcessId(HWND window, DWORD* process_id) {
    // The call is logged before the handle is checked, so failed calls appear in the log too, with
    // succeeded left at zero.
    SimCall& call = log_call(SimGetWindowThreadProcessId);
    call.window = window;
    int index = find_window(window);
    if (index < 0) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    call.succeeded = TRUE;
    // All windows report process 1; on failure the caller's variable is left as it was.
    if (process_id) *process_id = 1;
    return world().z_order[(size_t)index].thread_id;
}

BOOL GetWindowRect(HWND window, RECT* rect) {
    SimCall& call = log_call(SimGetWindowRect);
    call.window = window;
    int index = find_window(window);
    if (index < 0) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    *rect = world().z_order[(size_t)index].rect;
    call.succeeded = TRUE;
    return TRUE;
}

BOOL SetWindowPos(HWND window, HWND insert_after, int x, int y, int cx, int cy, UINT flags) {
    {
        // The block ends the life of this reference early: hooks run by the move may log calls of
        // their own, and a growing vector can relocate its entries.
        SimCall& call = log_call(SimSetWindowPos);
        call.window = window;
        call.insert_after = insert_after;
        call.x = x;
        call.y = y;
        call.cx = cx;
        call.cy = cy;
        call.flags = flags;
    }
    size_t call_index = world().log.size() - 1;
    int index = find_window(window);
    if (index < 0 || !valid_place(window, insert_after, flags)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // This is marked before the move is carried out, because a hook could clear the log and leave
    // call_index out of range.
    world().log[call_index].succeeded = TRUE;
    DWORD owner = world().z_order[(size_t)index].thread_id;
    // A move is queued only when all three conditions hold; an asynchronous call from the window's
    // own thread is carried out at once. TRUE for a queued move means accepted, and its window and
    // place are checked again when it is handled.
    if ((flags & SWP_ASYNCWINDOWPOS) && world().post_async_moves && owner != calling_thread()) {
        world().posted.push_back({owner, window, insert_after, x, y, cx, cy, flags});
        return TRUE;
    }
    apply_window_pos(index, insert_after, x, y, cx, cy, flags);
    return TRUE;
}

HWND GetWindow(HWND window, UINT relation) {
    SimCall& call = log_call(SimGetWindow);
    call.window = window;
    call.relation = relation;
    int index = find_window(window);
    if (index < 0 || (relation != GW_HWNDNEXT && relation != GW_HWNDPREV && relation != GW_HWNDLAST)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return NULL;
    }
    call.succeeded = TRUE;
    // The list holds at least `window` at this point, so back() has an element to return.
    if (relation == GW_HWNDLAST) return world().z_order.back().handle;
    if (relation == GW_HWNDNEXT) return sim_window_behind(window);
    // The top window has nothing in front of it; that NULL is logged as a success and sets no
    // error, unlike the one above.
    return index == 0 ? NULL : world().z_order[(size_t)index - 1].handle;
}

LONG GetWindowLongA(HWND window, int index) {
    SimCall& call = log_call(SimGetWindowLongA);
    call.window = window;
    // The index is logged in the relation field, where a negative value wraps to a large unsigned
    // one.
    call.relation = (UINT)index;
    int found = find_window(window);
    if (found < 0 || index != GWL_EXSTYLE) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    call.succeeded = TRUE;
    // Zero also stands for failure, so a caller must look at the last error or the log to tell an
    // ordinary window from an unknown one.
    return world().z_order[(size_t)found].topmost ? WS_EX_TOPMOST : 0;
}

BOOL IsIconic(HWND window) {
    SimCall& call = log_call(SimIsIconic);
    call.window = window;
    int index = find_window(window);
    // An unknown handle shows only in the log here; the last error is not set.
    call.succeeded = index >= 0;
    return index >= 0 && world().z_order[(size_t)index].minimized;
}

// ---- Test controls ----

HWND sim_create_window(DWORD thread_id, int left, int top, int width, int height) {
    // Zeroing makes a new window shown, not minimized and not topmost.
    Window window = {};
    window.handle = (HWND)world().next_window;
    window.thread_id = thread_id;
    window.rect = {left, top, left + width, top + height};
    // Handles rise by 4 and are not reused when a window is destroyed, so a stale one cannot come
    // to name a newer window before sim_reset.
    world().next_window += 4;
    world().z_order.insert(world().z_order.begin() + (long)top_of_band(false), window);
    world().x_order.insert(world().x_order.begin(), window.handle);
    world().restacked.push_back(window.handle);
    return window.handle;
}

int sim_stays_on_top(HWND window) {
    int index = find_window(window);
    return index >= 0 && world().z_order[(size_t)index].topmost;
}

void sim_minimize_window(HWND window) {
    show_minimized(window, true);
}

void sim_restore_window(HWND window) {
    show_minimized(window, false);
}

int sim_is_minimized(HWND window) {
    int index = find_window(window);
    return index >= 0 && world().z_order[(size_t)index].minimized;
}

void sim_destroy_window(HWND window) {
    int index = find_window(window);
    if (index < 0) return;
    // The screen is told while the window is still in both lists; after the erases its rectangle
    // and place would be gone.
    if (world().wine_screen) take_off_the_screen(window);
    // Moves already posted to the window stay queued, and sim_handle_posted_moves drops them when
    // it no longer finds it.
    world().z_order.erase(world().z_order.begin() + index);
    std::vector<HWND>& x_order = world().x_order;
    x_order.erase(std::remove(x_order.begin(), x_order.end(), window), x_order.end());
    world().restacked.push_back(window);
}

void sim_show_window(HWND window, int shown) {
    int index = find_window(window);
    if (index < 0 || world().z_order[(size_t)index].hidden == !shown) return;
    // Hiding tells the screen before the flag changes and showing tells it after, so in both cases
    // the window counts as shown during the call.
    if (!shown && world().wine_screen) take_off_the_screen(window);
    world().z_order[(size_t)index].hidden = !shown;
    if (shown && world().wine_screen) carry_to_the_screen(window);
    RECT rect = world().z_order[(size_t)index].rect;
    // The flags cancel place, position and size, leaving the show or hide bit as the only change
    // reported.
    WINDOWPOS position = {window, HWND_TOP, rect.left, rect.top, rect.right - rect.left,
                          rect.bottom - rect.top,
                          SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE | (shown ? SWP_SHOWWINDOW : SWP_HIDEWINDOW)};
    deliver(window, WM_WINDOWPOSCHANGED, (LPARAM)&position);
}

// Minimizing does not touch this flag, so a minimized window still counts as shown.
int sim_is_shown(HWND window) {
    int index = find_window(window);
    return index >= 0 && !world().z_order[(size_t)index].hidden;
}

int sim_window_exists(HWND window) {
    return find_window(window) >= 0;
}

RECT sim_window_rect(HWND window) {
    int index = find_window(window);
    RECT none = {0, 0, 0, 0};
    return index < 0 ? none : world().z_order[(size_t)index].rect;
}

DWORD sim_window_thread(HWND window) {
    int index = find_window(window);
    return index < 0 ? 0 : world().z_order[(size_t)index].thread_id;
}

int sim_z_index(HWND window) {
    return find_window(window);
}

// NULL past the end lets a caller walk the windows from top to bottom without knowing their
// number.
HWND sim_window_at(size_t index) {
    const std::vector<Window>& windows = world().z_order;
    return index < windows.size() ? windows[index].handle : NULL;
}

HWND sim_window_behind(HWND window) {
    int index = find_window(window);
    if (index < 0 || (size_t)index + 1 >= world().z_order.size()) return NULL;
    return world().z_order[(size_t)index + 1].handle;
}

HWND sim_window_in_front(HWND window) {
    int index = find_window(window);
    // One test covers both the unknown window at -1 and the top one at 0, before the cast to an
    // unsigned index.
    return index <= 0 ? NULL : world().z_order[(size_t)index - 1].handle;
}

void sim_post_async_moves(int post) {
    // Switching this off affects later calls only; moves already queued wait for
    // sim_handle_posted_moves.
    world().post_async_moves = post;
}

size_t sim_posted_moves(DWORD thread_id) {
    size_t count = 0;
    for (const PostedMove& move : world().posted) count += move.thread_id == thread_id;
    return count;
}

void sim_handle_posted_moves(DWORD thread_id) {
    PostedMove move;
    // The queue is searched afresh on each pass, so a move posted to this thread while another is
    // carried out is handled in the same run.
    while (take_oldest_of_thread(world().posted, thread_id, &move)) {
        // The window or the place may have gone meanwhile; the thread then
        // drops the move, as the system would fail it.
        int index = find_window(move.window);
        if (index < 0 || !valid_place(move.window, move.insert_after, move.flags)) continue;
        // While the move runs, calls made by hooks must count as coming from this thread. The
        // former value is put back because this may itself run inside a delivery.
        DWORD outer_thread = delivering_thread;
        delivering_thread = thread_id;
        apply_window_pos(index, move.insert_after, move.x, move.y, move.cx, move.cy, move.flags);
        delivering_thread = outer_thread;
    }
}

void sim_report_every_move(int report) {
    world().report_every_move = report;
}

BOOL IsWindowVisible(HWND window) {
    SimCall& call = log_call(SimIsWindowVisible);
    call.window = window;
    int index = find_window(window);
    call.succeeded = index >= 0;
    // Only the hidden flag decides: a minimized or fully covered window still answers TRUE.
    return index >= 0 && !world().z_order[(size_t)index].hidden;
}
