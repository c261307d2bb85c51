// What the screen shows under Wine: the exposures that the X server sends a
// thread when a window comes in front of windows that overlap it, and how
// the thread takes the X server's order for its own when it handles them.
#include "platform/sim/sim_world.h"

using namespace sim_internal;

namespace {

bool intersect(const RECT& a, const RECT& b, RECT* shared) {
    RECT r = {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
    if (r.left >= r.right || r.top >= r.bottom) return false;
    if (shared) *shared = r;
    return true;
}

// The smallest rectangle holding both.
void grow_to_hold(RECT* part, bool* any, const RECT& more) {
    if (!*any) {
        *part = more;
    } else {
        part->left = std::min(part->left, more.left);
        part->top = std::min(part->top, more.top);
        part->right = std::max(part->right, more.right);
        part->bottom = std::max(part->bottom, more.bottom);
    }
    *any = true;
}

// The window the X server draws, null for one it does not (hidden, minimized
// or gone).
const Window* drawn(HWND handle) {
    int index = find_window(handle);
    if (index < 0) return NULL;
    const Window& window = world().z_order[(size_t)index];
    return window.hidden || window.minimized ? NULL : &window;
}

size_t x_place(HWND handle) {
    const std::vector<HWND>& x_order = world().x_order;
    return (size_t)(std::find(x_order.begin(), x_order.end(), handle) - x_order.begin());
}

bool contains(const RECT& outer, const RECT& inner) {
    return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
           outer.bottom >= inner.bottom;
}

}  // namespace

// A hidden window's raise reaches the X server too, as Wine was seen to do:
// shown again in its place, it stays where that raise left it there.
void sim_internal::carry_to_the_screen(HWND changed) {
    const std::vector<Window>& windows = world().z_order;
    int index = find_window(changed);
    if (index < 0) return;
    for (size_t i = 0; i < (size_t)index; i++)
        if (!windows[i].hidden) return;
    const Window& raised = windows[(size_t)index];
    std::vector<HWND>& x_order = world().x_order;
    size_t was = x_place(changed);
    if (was >= x_order.size()) return;
    bool any = false;
    RECT part = {};
    for (size_t i = 0; i < was; i++) {
        const Window* above = drawn(x_order[i]);
        RECT shared;
        if (above && intersect(raised.rect, above->rect, &shared)) grow_to_hold(&part, &any, shared);
    }
    x_order.erase(x_order.begin() + (long)was);
    x_order.insert(x_order.begin(), changed);
    world().restacked.push_back(changed);
    if (any && !raised.hidden) world().exposures.push_back({raised.thread_id, changed, part});
}

void sim_internal::take_off_the_screen(HWND gone) {
    const Window* leaving = drawn(gone);
    if (!leaving) return;
    const std::vector<HWND>& x_order = world().x_order;
    size_t place = x_place(gone);
    for (size_t below = place + 1; below < x_order.size(); below++) {
        const Window* window = drawn(x_order[below]);
        RECT shared;
        if (!window || !intersect(window->rect, leaving->rect, &shared)) continue;
        // A part that another window above this one still covers stays
        // unseen.
        bool still_covered = false;
        for (size_t above = 0; above < below && !still_covered; above++) {
            const Window* cover = above == place ? NULL : drawn(x_order[above]);
            still_covered = cover && contains(cover->rect, shared);
        }
        if (!still_covered) world().exposures.push_back({window->thread_id, window->handle, shared});
    }
}

// The exposure of `moved`, now at `place`, which was at `was` with the
// windows in between in front of it: the smallest rectangle holding every
// part of them that it overlaps.
void sim_internal::expose_uncovered_part(const Window& moved, size_t place, size_t was) {
    const std::vector<Window>& windows = world().z_order;
    bool any = false;
    RECT part = {};
    for (size_t i = place + 1; i <= was && i < windows.size(); i++) {
        RECT shared;
        if (!intersect(moved.rect, windows[i].rect, &shared)) continue;
        if (!any) {
            part = shared;
        } else {
            part.left = std::min(part.left, shared.left);
            part.top = std::min(part.top, shared.top);
            part.right = std::max(part.right, shared.right);
            part.bottom = std::max(part.bottom, shared.bottom);
        }
        any = true;
    }
    if (any) world().exposures.push_back({moved.thread_id, moved.handle, part});
}

// ---- Test controls ----

void sim_expose_uncovered(int expose) {
    world().expose_uncovered = expose;
}

void sim_handle_exposures(DWORD thread_id) {
    Exposure exposure;
    while (take_oldest_of_thread(world().exposures, thread_id, &exposure)) {
        int index = find_window(exposure.window);
        if (index < 0 || world().z_order[(size_t)index].hidden) continue;
        std::vector<Window>& windows = world().z_order;
        for (size_t i = 0; i < (size_t)index; i++) {
            if (windows[i].hidden || !intersect(windows[i].rect, exposure.part, NULL)) continue;
            // By the time the news is handled, a window raised since on the
            // X server may stand over the exposed one there again.
            if (world().wine_screen && !sim_screen_has_below(windows[i].handle, exposure.window)) continue;
            if (!windows[i].topmost || windows[(size_t)index].topmost) {
                Window exposed = windows[(size_t)index];
                windows.erase(windows.begin() + index);
                windows.insert(windows.begin() + (long)i, exposed);
                world().restacked.push_back(exposed.handle);
            }
            break;
        }
    }
}

size_t sim_exposures_waiting(DWORD thread_id) {
    size_t count = 0;
    for (const Exposure& exposure : world().exposures) count += exposure.thread_id == thread_id;
    return count;
}

void sim_model_wine_screen(int model) {
    world().wine_screen = model;
}

HWND sim_screen_window_at(int x, int y) {
    for (HWND handle : world().x_order) {
        const Window* window = drawn(handle);
        if (window && x >= window->rect.left && x < window->rect.right && y >= window->rect.top &&
            y < window->rect.bottom)
            return handle;
    }
    return NULL;
}

HWND sim_restacked_window(size_t index) {
    const std::vector<HWND>& restacked = world().restacked;
    return index < restacked.size() ? restacked[index] : NULL;
}

HWND sim_screen_window(size_t index) {
    const std::vector<HWND>& x_order = world().x_order;
    return index < x_order.size() ? x_order[index] : NULL;
}

int sim_screen_has_below(HWND back, HWND front) {
    return x_place(back) > x_place(front) && x_place(back) < world().x_order.size();
}
