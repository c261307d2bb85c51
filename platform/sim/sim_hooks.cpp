// Hooks and the delivery of handled messages to them, the calling thread,
// the wait for messages, and the end of a thread.
#include "platform/sim/sim_world.h"

using namespace sim_internal;

// The thread whose message is being handled, for CallNextHookEx to find the
// rest of the chain. Nested deliveries restore it on the way out.
DWORD sim_internal::delivering_thread;

// Deliveries nested inside one another, now and at most.
size_t sim_internal::delivery_depth;
const size_t deepest_allowed_delivery = 100;

namespace {

int find_hook(HHOOK handle) {
    std::vector<Hook>& hooks = world().hooks;
    for (size_t i = 0; i < hooks.size(); i++)
        if (hooks[i].handle == handle) return (int)i;
    return -1;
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

}  // namespace

void sim_internal::deliver(HWND window, UINT message, LPARAM message_lParam) {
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

DWORD sim_internal::calling_thread() {
    return delivering_thread != 0 ? delivering_thread : world().current_thread;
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

void sim_set_current_thread(DWORD thread_id) {
    world().current_thread = thread_id;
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
