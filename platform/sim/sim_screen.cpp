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

}  // namespace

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
        if (index < 0) continue;
        std::vector<Window>& windows = world().z_order;
        for (size_t i = 0; i < (size_t)index; i++) {
            if (!intersect(windows[i].rect, exposure.part, NULL)) continue;
            if (!windows[i].topmost || windows[(size_t)index].topmost) {
                Window exposed = windows[(size_t)index];
                windows.erase(windows.begin() + index);
                windows.insert(windows.begin() + (long)i, exposed);
            }
            break;
        }
    }
}
