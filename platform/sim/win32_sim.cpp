#include "platform/sim/win32_sim.h"

#include <stdlib.h>

#include <algorithm>
#include <unordered_set>
#include <vector>

SimAllocator sim_global_memory;
SimAllocator sim_heap_memory;
SimRefusals sim_hook_installs;
SimRefusals sim_hook_removals;
int sim_processor_lacks_sse2;

namespace {

struct Window {
    HWND handle;
    DWORD thread_id;
    RECT rect;
    bool topmost;    // stays on top of the windows that do not
    bool minimized;
    RECT restored;   // while minimized, the rectangle it comes back to
};

// Where the system parks a minimized window, and its size there.
const LONG parked_at = -32000;
const LONG parked_width = 160;
const LONG parked_height = 28;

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
};

World* world_record;

World& world() {
    if (!world_record) world_record = new World;
    return *world_record;
}

// Whether the attempt numbered `number` is one that the switch refuses.
bool switch_refuses(uint32_t number, uint32_t fail_at, int fail_onward) {
    return fail_at != 0 && (number == fail_at || (fail_onward && number > fail_at));
}

bool refuses_next(SimAllocator& allocator, SIZE_T bytes) {
    allocator.allocations++;
    bool refused = bytes > SIM_LARGEST_BLOCK || (bytes == 0 && allocator.refuse_empty) ||
                   switch_refuses(allocator.allocations, allocator.fail_at, allocator.fail_onward);
    if (refused) allocator.refused++;
    return refused;
}

bool refuses_call(SimRefusals& service) {
    service.calls++;
    bool refused = switch_refuses(service.calls, service.fail_at, service.fail_onward);
    if (refused) service.refused++;
    return refused;
}

void* allocate(SimAllocator& allocator, std::unordered_set<void*>& live, SIZE_T bytes) {
    if (refuses_next(allocator, bytes)) return NULL;
    void* block = malloc(bytes != 0 ? bytes : 1);
    if (!block) return NULL;
    live.insert(block);
    allocator.live++;
    return block;
}

bool release(SimAllocator& allocator, std::unordered_set<void*>& live, void* block) {
    if (live.erase(block) == 0) {
        allocator.bad_releases++;
        return false;
    }
    free(block);
    allocator.live--;
    return true;
}

int find_window(HWND handle) {
    std::vector<Window>& windows = world().z_order;
    for (size_t i = 0; i < windows.size(); i++)
        if (windows[i].handle == handle) return (int)i;
    return -1;
}

// Where a window raised to the top of its band goes: the very top for a
// window that stays on top, else directly behind the last one that does.
size_t top_of_band(bool topmost) {
    if (topmost) return 0;
    size_t place = 0;
    for (const Window& window : world().z_order) place += window.topmost;
    return place;
}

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

bool intersect(const RECT& a, const RECT& b, RECT* shared) {
    RECT r = {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
    if (r.left >= r.right || r.top >= r.bottom) return false;
    if (shared) *shared = r;
    return true;
}

// The exposure of `moved`, now at `place`, which was at `was` with the
// windows in between in front of it: the smallest rectangle holding every
// part of them that it overlaps.
void expose_uncovered_part(const Window& moved, size_t place, size_t was) {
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

int find_hook(HHOOK handle) {
    std::vector<Hook>& hooks = world().hooks;
    for (size_t i = 0; i < hooks.size(); i++)
        if (hooks[i].handle == handle) return (int)i;
    return -1;
}

SimCall& log_call(SimCallKind kind) {
    SimCall call = {};
    call.kind = kind;
    world().log.push_back(call);
    return world().log.back();
}

bool hooks_thread(const Hook& hook, DWORD thread_id) {
    return hook.thread_id == 0 || hook.thread_id == thread_id;
}

// Calls the newest hook of `thread_id` older than position `below` (exclusive),
// or answers the chain's end result.
LRESULT call_hooks_below(size_t below, DWORD thread_id, int code, WPARAM wParam, LPARAM lParam) {
    std::vector<Hook>& hooks = world().hooks;
    for (size_t i = below; i-- > 0;) {
        if (hooks_thread(hooks[i], thread_id)) {
            HOOKPROC procedure = hooks[i].procedure;
            return procedure(code, wParam, lParam);
        }
    }
    return world().chain_result;
}

// The thread whose message is being handled, for CallNextHookEx to find the
// rest of the chain. Nested deliveries restore it on the way out.
DWORD delivering_thread;

// Deliveries nested inside one another, now and at most.
size_t delivery_depth;
const size_t deepest_allowed_delivery = 100;

void deliver(HWND window, UINT message, LPARAM message_lParam) {
    int index = find_window(window);
    if (index < 0) return;
    CWPRETSTRUCT handled = {};
    handled.lParam = message_lParam;
    handled.message = message;
    handled.hwnd = window;
    DWORD outer_thread = delivering_thread;
    delivering_thread = world().z_order[(size_t)index].thread_id;
    bool any = false;
    for (const Hook& hook : world().hooks) any = any || hooks_thread(hook, delivering_thread);
    // A hook that re-enters itself without end would overflow the stack; the
    // simulation stops it short, delivers nothing more until it is reset,
    // and records how deep it went.
    if (delivery_depth >= deepest_allowed_delivery) world().deepest_delivery = delivery_depth + 1;
    if (any && world().deepest_delivery <= deepest_allowed_delivery) {
        world().deliveries++;
        delivery_depth++;
        if (delivery_depth > world().deepest_delivery) world().deepest_delivery = delivery_depth;
        call_hooks_below(world().hooks.size(), delivering_thread, HC_ACTION, 0, (LPARAM)&handled);
        delivery_depth--;
    }
    delivering_thread = outer_thread;
}

}  // namespace

// ---- Memory ----

HGLOBAL GlobalAlloc(UINT, SIZE_T bytes) {
    return allocate(sim_global_memory, world().global_blocks, bytes);
}

HGLOBAL GlobalFree(HGLOBAL block) {
    // A null handle is ignored and answered with null, as the system does.
    if (!block) return NULL;
    return release(sim_global_memory, world().global_blocks, block) ? NULL : block;
}

HANDLE GetProcessHeap(void) {
    return (HANDLE)&sim_heap_memory;
}

LPVOID HeapAlloc(HANDLE heap, DWORD, SIZE_T bytes) {
    if (heap != GetProcessHeap()) return NULL;
    return allocate(sim_heap_memory, world().heap_blocks, bytes);
}

BOOL HeapFree(HANDLE heap, DWORD, LPVOID block) {
    if (heap != GetProcessHeap()) return FALSE;
    return release(sim_heap_memory, world().heap_blocks, block) ? TRUE : FALSE;
}

BOOL IsProcessorFeaturePresent(DWORD feature) {
    // The native build runs on x86-64, where every processor has SSE2.
    return feature == PF_XMMI64_INSTRUCTIONS_AVAILABLE && !sim_processor_lacks_sse2;
}

DWORD GetLastError(void) {
    return world().last_error;
}

void SetLastError(DWORD error) {
    world().last_error = error;
}

// ---- Windows ----

DWORD GetWindowThreadProcessId(HWND window, DWORD* process_id) {
    SimCall& call = log_call(SimGetWindowThreadProcessId);
    call.window = window;
    int index = find_window(window);
    if (index < 0) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    call.succeeded = TRUE;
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

// Whether a SetWindowPos of `window` puts it somewhere in the z-order.
static bool restacks(HWND window, HWND insert_after, UINT flags) {
    return !(flags & SWP_NOZORDER) && insert_after != window;
}

// Whether `insert_after` can be the place a window goes: a special place or
// an existing window.
static bool valid_place(HWND window, HWND insert_after, UINT flags) {
    return !restacks(window, insert_after, flags) || insert_after == HWND_TOP ||
           insert_after == HWND_BOTTOM || insert_after == HWND_TOPMOST ||
           find_window(insert_after) >= 0;
}

// Carries out a SetWindowPos of an existing window on its own thread.
static void apply_window_pos(int index, HWND insert_after, int x, int y, int cx, int cy,
                             UINT flags) {
    std::vector<Window>& windows = world().z_order;
    Window moved = windows[(size_t)index];
    bool restack = restacks(moved.handle, insert_after, flags);
    RECT before = moved.rect;
    if (!(flags & SWP_NOMOVE)) {
        moved.rect.right = x + (before.right - before.left);
        moved.rect.bottom = y + (before.bottom - before.top);
        moved.rect.left = x;
        moved.rect.top = y;
    }
    if (!(flags & SWP_NOSIZE)) {
        moved.rect.right = moved.rect.left + cx;
        moved.rect.bottom = moved.rect.top + cy;
    }
    windows[(size_t)index] = moved;
    bool changed = before.left != moved.rect.left || before.top != moved.rect.top ||
                   before.right != moved.rect.right || before.bottom != moved.rect.bottom;

    if (restack) {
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
            place = top_of_band(moved.topmost);
        } else {
            // Directly behind a window. Behind one that does not stay on top,
            // it no longer does either; in front of one that does, it comes
            // to; between the two bands it keeps what it was.
            place = (size_t)find_window(insert_after) + 1;
            if (!windows[place - 1].topmost)
                moved.topmost = false;
            else if (place < windows.size() && windows[place].topmost)
                moved.topmost = true;
        }
        windows.insert(windows.begin() + (long)place, moved);
        changed = changed || place != (size_t)index || moved.topmost != was_topmost;
        if (world().expose_uncovered && place < (size_t)index)
            expose_uncovered_part(moved, place, (size_t)index);
    }

    if (changed || world().report_every_move) {
        WINDOWPOS position = {moved.handle, insert_after, x, y, cx, cy, flags};
        deliver(moved.handle, WM_WINDOWPOSCHANGED, (LPARAM)&position);
    }
}

static DWORD calling_thread() {
    return delivering_thread != 0 ? delivering_thread : world().current_thread;
}

BOOL SetWindowPos(HWND window, HWND insert_after, int x, int y, int cx, int cy, UINT flags) {
    {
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
    world().log[call_index].succeeded = TRUE;
    DWORD owner = world().z_order[(size_t)index].thread_id;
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
    if (index < 0 || (relation != GW_HWNDNEXT && relation != GW_HWNDPREV)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return NULL;
    }
    call.succeeded = TRUE;
    if (relation == GW_HWNDNEXT) return sim_window_behind(window);
    return index == 0 ? NULL : world().z_order[(size_t)index - 1].handle;
}

LONG GetWindowLongA(HWND window, int index) {
    SimCall& call = log_call(SimGetWindowLongA);
    call.window = window;
    call.relation = (UINT)index;
    int found = find_window(window);
    if (found < 0 || index != GWL_EXSTYLE) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    call.succeeded = TRUE;
    return world().z_order[(size_t)found].topmost ? WS_EX_TOPMOST : 0;
}

BOOL IsIconic(HWND window) {
    SimCall& call = log_call(SimIsIconic);
    call.window = window;
    int index = find_window(window);
    call.succeeded = index >= 0;
    return index >= 0 && world().z_order[(size_t)index].minimized;
}

DWORD MsgWaitForMultipleObjectsEx(DWORD, const HANDLE*, DWORD, DWORD wake_mask, DWORD) {
    SimCall& call = log_call(SimMsgWaitForMultipleObjectsEx);
    call.flags = wake_mask;
    call.succeeded = TRUE;
    if (wake_mask & QS_PAINT) sim_handle_exposures(calling_thread());
    return WAIT_TIMEOUT;
}

DWORD GetCurrentThreadId(void) {
    return calling_thread();
}

// ---- Hooks ----

HHOOK SetWindowsHookExA(int kind, HOOKPROC procedure, HINSTANCE module, DWORD thread_id) {
    SimCall& call = log_call(SimSetWindowsHookExA);
    call.hook_kind = kind;
    call.thread_id = thread_id;
    call.module = module;
    bool refused = refuses_call(sim_hook_installs);
    if (refused || world().refuse_hooks || kind != WH_CALLWNDPROCRET || !procedure) {
        SetLastError(ERROR_ACCESS_DENIED);
        return NULL;
    }
    Hook hook = {(HHOOK)world().next_hook, procedure, thread_id};
    world().next_hook += 4;
    world().hooks.push_back(hook);
    call.hook = hook.handle;
    call.succeeded = TRUE;
    return hook.handle;
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
    SimCall& call = log_call(SimUnhookWindowsHookEx);
    call.hook = hook;
    if (refuses_call(sim_hook_removals)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (world().refuse_unhooks) {
        SetLastError(world().refuse_unhooks);
        return FALSE;
    }
    int index = find_hook(hook);
    if (index < 0) {
        SetLastError(ERROR_INVALID_HOOK_HANDLE);
        return FALSE;
    }
    world().hooks.erase(world().hooks.begin() + index);
    call.succeeded = TRUE;
    return TRUE;
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
    SimCall& call = log_call(SimCallNextHookEx);
    call.hook = hook;
    call.code = code;
    call.succeeded = TRUE;
    // As on the real system the handle only locates the caller in the chain;
    // an unknown one (or none) passes to the end of the chain.
    int index = find_hook(hook);
    if (index < 0) return world().chain_result;
    return call_hooks_below((size_t)index, delivering_thread, code, wParam, lParam);
}

// ---- Test controls ----

void sim_reset(void) {
    World& state = world();
    for (void* block : state.global_blocks) free(block);
    for (void* block : state.heap_blocks) free(block);
    delete world_record;
    world_record = NULL;
    sim_global_memory = SimAllocator();
    sim_heap_memory = SimAllocator();
    sim_hook_installs = SimRefusals();
    sim_hook_removals = SimRefusals();
    sim_processor_lacks_sse2 = 0;
    delivering_thread = 0;
    delivery_depth = 0;
}

size_t sim_call_count(void) {
    return world().log.size();
}

const SimCall* sim_call(size_t index) {
    return index < world().log.size() ? &world().log[index] : NULL;
}

size_t sim_count_calls(SimCallKind kind) {
    size_t count = 0;
    for (const SimCall& call : world().log) count += call.kind == kind;
    return count;
}

void sim_clear_log(void) {
    world().log.clear();
}

HWND sim_create_window(DWORD thread_id, int left, int top, int width, int height) {
    Window window = {};
    window.handle = (HWND)world().next_window;
    window.thread_id = thread_id;
    window.rect = {left, top, left + width, top + height};
    world().next_window += 4;
    world().z_order.insert(world().z_order.begin() + (long)top_of_band(false), window);
    return window.handle;
}

int sim_stays_on_top(HWND window) {
    int index = find_window(window);
    return index >= 0 && world().z_order[(size_t)index].topmost;
}

// Puts `window`'s rectangle where it is minimized to or restored from, and
// tells the hooks of its thread, as the system's own SetWindowPos would.
static void show_minimized(HWND window, bool minimized) {
    int index = find_window(window);
    if (index < 0 || world().z_order[(size_t)index].minimized == minimized) return;
    Window& shown = world().z_order[(size_t)index];
    if (minimized) {
        shown.restored = shown.rect;
        shown.rect = {parked_at, parked_at, parked_at + parked_width, parked_at + parked_height};
    } else {
        shown.rect = shown.restored;
    }
    shown.minimized = minimized;
    RECT rect = shown.rect;
    WINDOWPOS position = {window, HWND_TOP, rect.left, rect.top, rect.right - rect.left,
                          rect.bottom - rect.top, SWP_NOZORDER};
    deliver(window, WM_WINDOWPOSCHANGED, (LPARAM)&position);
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
    if (index >= 0) world().z_order.erase(world().z_order.begin() + index);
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

HWND sim_window_behind(HWND window) {
    int index = find_window(window);
    if (index < 0 || (size_t)index + 1 >= world().z_order.size()) return NULL;
    return world().z_order[(size_t)index + 1].handle;
}

void sim_set_current_thread(DWORD thread_id) {
    world().current_thread = thread_id;
}

void sim_post_async_moves(int post) {
    world().post_async_moves = post;
}

size_t sim_posted_moves(DWORD thread_id) {
    size_t count = 0;
    for (const PostedMove& move : world().posted) count += move.thread_id == thread_id;
    return count;
}

void sim_handle_posted_moves(DWORD thread_id) {
    PostedMove move;
    while (take_oldest_of_thread(world().posted, thread_id, &move)) {
        // The window or the place may have gone meanwhile; the thread then
        // drops the move, as the system would fail it.
        int index = find_window(move.window);
        if (index < 0 || !valid_place(move.window, move.insert_after, move.flags)) continue;
        DWORD outer_thread = delivering_thread;
        delivering_thread = thread_id;
        apply_window_pos(index, move.insert_after, move.x, move.y, move.cx, move.cy, move.flags);
        delivering_thread = outer_thread;
    }
}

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

void sim_report_every_move(int report) {
    world().report_every_move = report;
}

void sim_send_message(HWND window, UINT message) {
    deliver(window, message, 0);
}

void sim_end_thread(DWORD thread_id) {
    std::vector<Window>& windows = world().z_order;
    windows.erase(std::remove_if(windows.begin(), windows.end(),
                                 [thread_id](const Window& w) { return w.thread_id == thread_id; }),
                  windows.end());
    std::vector<Hook>& hooks = world().hooks;
    hooks.erase(std::remove_if(hooks.begin(), hooks.end(),
                               [thread_id](const Hook& h) { return h.thread_id == thread_id; }),
                hooks.end());
    std::vector<PostedMove>& posted = world().posted;
    posted.erase(std::remove_if(posted.begin(), posted.end(),
                                [thread_id](const PostedMove& m) { return m.thread_id == thread_id; }),
                 posted.end());
}

size_t sim_live_hooks(void) {
    return world().hooks.size();
}

size_t sim_hooks_on_thread(DWORD thread_id) {
    size_t count = 0;
    for (const Hook& hook : world().hooks) count += hook.thread_id == thread_id;
    return count;
}

int sim_hook_installed(HHOOK hook, DWORD* thread_id) {
    int index = find_hook(hook);
    if (index < 0) return 0;
    if (thread_id) *thread_id = world().hooks[(size_t)index].thread_id;
    return 1;
}

size_t sim_hook_deliveries(void) {
    return world().deliveries;
}

size_t sim_deepest_delivery(void) {
    return world().deepest_delivery;
}

void sim_refuse_hooks(int refuse) {
    world().refuse_hooks = refuse;
}

void sim_refuse_unhooks(DWORD error) {
    world().refuse_unhooks = error;
}

void sim_set_chain_result(LRESULT result) {
    world().chain_result = result;
}
