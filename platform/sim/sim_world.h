// The simulation's own record of the desktop, memory and hooks, and the few
// helpers that more than one of its files needs. Only platform/sim/ includes
// this; the module and the tests see win32_sim.h alone.
#ifndef ZARLO_SIM_WORLD_H
#define ZARLO_SIM_WORLD_H

#include "platform/sim/win32_sim.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

namespace sim_internal {

struct Window {
    HWND handle;
    DWORD thread_id;
    RECT rect;
    bool topmost;    // stays on top of the windows that do not
    bool minimized;
    RECT restored;   // while minimized, the rectangle it comes back to
    bool hidden;
};

// An asynchronous SetWindowPos waiting in the queue of its window's thread.
struct PostedMove {
    DWORD thread_id;
    HWND window;
    HWND insert_after;
    int x, y, cx, cy;
    UINT flags;
};

// What the X server tells a thread under Wine: a part of `window` came into
// view.
struct Exposure {
    DWORD thread_id;
    HWND window;
    RECT part;
};

struct Hook {
    HHOOK handle;
    HOOKPROC procedure;
    DWORD thread_id;  // 0: every thread
};

// Heap-allocated on first use so that the simulation, like the module, has no
// static objects with constructors or destructors.
struct World {
    std::unordered_set<void*> global_blocks;
    std::unordered_set<void*> heap_blocks;
    std::vector<Window> z_order;  // index 0 is the top
    std::vector<Hook> hooks;      // newest last
    std::vector<SimCall> log;
    std::vector<PostedMove> posted;  // oldest first
    std::vector<Exposure> exposures;  // oldest first
    uintptr_t next_window = 0x10000;
    uintptr_t next_hook = 0x2000;
    DWORD last_error = 0;
    int refuse_hooks = 0;
    DWORD refuse_unhooks = 0;
    LRESULT chain_result = 0;
    size_t deliveries = 0;
    size_t deepest_delivery = 0;
    DWORD current_thread = 0;
    int post_async_moves = 0;
    int report_every_move = 0;
    int expose_uncovered = 0;
    int wine_screen = 0;
    std::vector<HWND> x_order;  // the X server's stacking, index 0 the top
    // Windows whose place in z_order or x_order changed, in order.
    std::vector<HWND> restacked;
    SimDeliveryWatcher delivery_watcher = NULL;
    void* delivery_watcher_context = NULL;
};

// The record itself (sim_world.cpp); sim_reset forgets it.
World& world();
// Appends a call of `kind` to the log, for the caller to fill in.
SimCall& log_call(SimCallKind kind);

// Counts a call of a service with a fault switch, and answers whether the
// switch refuses it (sim_memory.cpp).
bool refuses_call(SimRefusals& service);

// The place of `handle` in the z-order, -1 for a handle that names no window
// (sim_windows.cpp).
int find_window(HWND handle);

// Message delivery and the threads (sim_hooks.cpp).
extern DWORD delivering_thread;
extern size_t delivery_depth;
// Hands a message that `window` has handled to the hooks of its thread.
void deliver(HWND window, UINT message, LPARAM message_lParam);
// The thread whose message is being handled, else the one the test named.
DWORD calling_thread();

// Leaves an exposure of what `moved` uncovered on its way in front, from
// place `was` to `place` (sim_screen.cpp).
void expose_uncovered_part(const Window& moved, size_t place, size_t was);

// What Wine tells the X server of a change of `changed`'s place in the list
// or of its showing, with the exposures the X server sends back; and what a
// window's going away uncovers there (sim_screen.cpp).
void carry_to_the_screen(HWND changed);
void take_off_the_screen(HWND gone);

// Takes the oldest item of `thread_id` out of a thread-tagged queue, the
// posted moves or the exposures; false when that thread has none.
template <typename Item>
bool take_oldest_of_thread(std::vector<Item>& queue, DWORD thread_id, Item* item) {
    auto next = std::find_if(queue.begin(), queue.end(),
                             [thread_id](const Item& queued) { return queued.thread_id == thread_id; });
    if (next == queue.end()) return false;
    *item = *next;
    queue.erase(next);
    return true;
}

}  // namespace sim_internal

#endif
