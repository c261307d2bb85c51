// A host's session read from the input, one step at a time: requests, moves
// of the host's windows, windows minimized and restored or made to stay on
// top, windows destroyed and threads ended, refusals by the
// system, unload, and process detach at the end. After every step the pair
// record must be one that the operations can leave, the system's hooks must
// match it, and a change of a pair window that the hook saw while following is
// on must leave the pair lined up.
//
// Step format: one operation byte (taken modulo the number of operations),
// then its operands, one byte each; a missing byte reads as 0.
#include <string>

#include "fuzz/fuzz_support.h"

namespace {

enum Operation {
    RawRequest,   // length, then that many bytes of request text
    Bind,         // first, second (window choices), form
    Zarlo,
    Unzarlo,
    Move,         // window slot, x, y
    Resize,       // window slot, width, height
    Restack,      // window slot, insert-after choice
    Destroy,      // window slot
    Create,       // window slot, thread choice
    FailMemory,   // which allocator and allocation, for the next request only
    Refuse,       // which system refusal to switch
    EndThread,    // thread choice
    Unload,
    Message,      // window slot, message code
    Load,
    GetVersion,
    Minimize,     // window slot: minimized, or restored when it is minimized
    StayOnTop,    // window slot: raised to stay on top of the others
    OperationCount,
};

constexpr int kSlots = 4;
// A handle that never named a window of the simulated desktop.
const HWND kNowhere = (HWND)(uintptr_t)0x7fff0000u;

struct Session {
    const uint8_t* data;
    size_t left;
    HWND slots[kSlots];
    // Armed by FailMemory for the next request: allocation number and onward.
    uint32_t heap_fail_at, global_fail_at;
    bool heap_fail_onward, global_fail_onward;
    bool refusing_hooks, refusing_unhooks;
    // The thread of the recorded hook, and whether the system dropped the hook
    // when that thread ended (the record cannot know).
    DWORD hook_thread;
    bool hook_dropped;
    // Counters at the start of the step.
    uint32_t installs_refused, removals_refused;
};

// The allocation numbered `nth` from now is refused, and with `onward` every
// one after it too.
void arm_allocation_fault(SimAllocator& allocator, uint32_t nth, bool onward) {
    allocator.fail_at = allocator.allocations + nth;
    allocator.fail_onward = onward;
}

void arm_call_refusal(SimRefusals& service, uint32_t nth) {
    service.fail_at = service.calls + nth;
    service.fail_onward = 0;
}

uint8_t next_byte(Session& s) {
    if (s.left == 0) return 0;
    s.left--;
    return *s.data++;
}

HWND& slot(Session& s, uint8_t choice) {
    return s.slots[choice % kSlots];
}

// A window slot, no window at all, or a handle that names none.
HWND window_choice(Session& s, uint8_t choice) {
    switch (choice % (kSlots + 2)) {
    case kSlots: return NULL;
    case kSlots + 1: return kNowhere;
    default: return slot(s, choice);
    }
}

DWORD thread_choice(uint8_t choice) {
    return choice % 2 ? kFuzzOtherThread : kFuzzHostThread;
}

std::string decimal(HWND window) {
    return std::to_string((uint32_t)(uintptr_t)window);
}

std::string execute_text(const std::string& headers) {
    return "EXECUTE SAORI/1.0\r\nCharset: Shift_JIS\r\nSender: fuzz\r\n" + headers + "\r\n";
}

bool same_record(const WindowPair& a, const WindowPair& b) {
    return a.following == b.following && a.first_window == b.first_window &&
           a.second_window == b.second_window && a.hook == b.hook;
}

bool removal_refused(const Session& s) {
    return sim_hook_removals.refused != s.removals_refused ||
           (s.refusing_unhooks && sim_count_calls(SimUnhookWindowsHookEx) != 0);
}

bool install_refused(const Session& s) {
    return sim_hook_installs.refused != s.installs_refused ||
           (s.refusing_hooks && sim_count_calls(SimSetWindowsHookExA) != 0);
}

// What one request gave the host.
struct Reply {
    int kind;  // a ResponseKind, or -1 for a null block
    bool parsed;  // no scratch allocation was refused, so the request was dispatched
};

// Sends one request the way hosts do, with the armed allocation faults, and
// checks what the host gets back.
Reply send(Session& s, const std::string& text) {
    const WindowPair before = window_pair;
    HGLOBAL block = fuzz_host_block((const uint8_t*)text.data(), text.size());
    LONG length = (LONG)text.size();
    uint32_t heap_refused = sim_heap_memory.refused;
    uint32_t global_refused = sim_global_memory.refused;
    if (s.heap_fail_at) arm_allocation_fault(sim_heap_memory, s.heap_fail_at, s.heap_fail_onward);
    if (s.global_fail_at)
        arm_allocation_fault(sim_global_memory, s.global_fail_at, s.global_fail_onward);
    s.heap_fail_at = s.global_fail_at = 0;
    HGLOBAL response = request(block, &length);
    sim_heap_memory.fail_at = sim_global_memory.fail_at = 0;

    FUZZ_CHECK(sim_global_memory.live == (response ? 1 : 0));
    FUZZ_CHECK(sim_heap_memory.live == 0);
    Reply reply = {response ? fixed_answer_kind(response, length) : -1,
                   sim_heap_memory.refused == heap_refused};
    FUZZ_CHECK(response ? reply.kind >= 0
                        : length == 0 && sim_global_memory.refused != global_refused);
    // A request that could not be read in or split is never a success, and
    // changes nothing.
    if (!reply.parsed) FUZZ_CHECK(reply.kind != NoContent && same_record(window_pair, before));
    if (response) FUZZ_CHECK(GlobalFree(response) == NULL);
    FUZZ_CHECK(sim_global_memory.bad_releases == 0 && sim_heap_memory.bad_releases == 0);
    return reply;
}

// The record against the system's hooks, after any step.
void check_record(Session& s, const WindowPair& before) {
    const WindowPair& now = window_pair;
    FUZZ_CHECK(now.following == 0 || now.following == 1);
    FUZZ_CHECK(sim_live_hooks() <= 1);
    // Never a hook that the record has forgotten.
    if (!now.hook) FUZZ_CHECK(sim_live_hooks() == 0);
    if (now.hook != before.hook) {
        if (before.hook) FUZZ_CHECK(!sim_hook_installed(before.hook, NULL));
        if (now.hook) {
            // Installed in this step, on the first window's thread.
            FUZZ_CHECK(sim_hook_installed(now.hook, &s.hook_thread));
            FUZZ_CHECK(s.hook_thread != 0 && s.hook_thread == sim_window_thread(now.first_window));
            s.hook_dropped = false;
        }
    }
    if (now.hook) {
        DWORD thread = 0;
        if (sim_hook_installed(now.hook, &thread))
            FUZZ_CHECK(thread == s.hook_thread);
        else
            FUZZ_CHECK(s.hook_dropped);  // only its thread's end takes it away
        FUZZ_CHECK(now.first_window != NULL);
    }
    // New windows or a new hook come only from a binding, which clears the
    // flag; following goes on only with a hook.
    bool rebound = now.first_window != before.first_window ||
                   now.second_window != before.second_window ||
                   (now.hook && now.hook != before.hook);
    if (rebound) FUZZ_CHECK(now.following == 0);
    if (now.following && !before.following) FUZZ_CHECK(now.hook != NULL);
}

bool hook_installed(void) {
    return window_pair.hook && sim_hook_installed(window_pair.hook, NULL);
}

// Both windows exist, are distinct and neither is minimized, and the hook is
// there to see them.
bool pair_can_line_up(void) {
    return window_pair.following == 1 && hook_installed() &&
           window_pair.first_window != window_pair.second_window &&
           sim_window_exists(window_pair.first_window) &&
           sim_window_exists(window_pair.second_window) &&
           !sim_is_minimized(window_pair.first_window) &&
           !sim_is_minimized(window_pair.second_window);
}

bool pair_window(HWND window) {
    return window && (window == window_pair.first_window || window == window_pair.second_window);
}

bool left_edges_equal(void) {
    return sim_window_rect(window_pair.first_window).left ==
           sim_window_rect(window_pair.second_window).left;
}

bool lined_up(void) {
    return left_edges_equal() &&
           sim_window_behind(window_pair.second_window) == window_pair.first_window;
}

// A change that the host makes to one of its windows with SetWindowPos.
void host_change(HWND window, HWND insert_after, int x, int y, int cx, int cy,
                 UINT flags) {
    const bool of_pair = pair_window(window);
    const size_t deliveries = sim_hook_deliveries();
    SetWindowPos(window, insert_after, x, y, cx, cy, flags);
    const bool seen = sim_hook_deliveries() != deliveries;
    if (of_pair && seen && pair_can_line_up()) FUZZ_CHECK(lined_up());
    // Windows move by themselves only for the follow hook, and not while a
    // window of the pair is minimized.
    if (!of_pair || window_pair.following != 1 || !hook_installed() ||
        sim_is_minimized(window_pair.first_window) || sim_is_minimized(window_pair.second_window))
        FUZZ_CHECK(sim_count_calls(SimSetWindowPos) == 1);
}

void bind(Session& s, HWND first, HWND second, uint8_t form) {
    const WindowPair before = window_pair;
    std::string headers;
    switch (form % 3) {
    case 0:
        headers = "Argument0: hwnd\r\nArgument1: " + decimal(first) + "\r\nArgument2: " +
                  decimal(second) + "\r\n";
        break;
    case 1:
        headers = "Argument0: hwnds\r\nArgument1: " + decimal(first) + "\x01" + decimal(second) +
                  "\r\n";
        break;
    default:
        headers = "Argument0: hwnds\r\nArgument1: " + decimal(first) + "\x01" + decimal(second) +
                  "\x01" "65536\r\nArgument2: 1\r\n";
        break;
    }
    Reply reply = send(s, execute_text(headers));
    const WindowPair& now = window_pair;
    const bool new_pair = now.first_window == first && now.second_window == second &&
                          now.following == 0;
    if (!reply.parsed) return;
    FUZZ_CHECK(reply.kind != BadRequest);
    if (removal_refused(s) && before.hook) {
        // The old pair stays as it was, hook and flag included.
        FUZZ_CHECK(same_record(now, before));
        FUZZ_CHECK(reply.kind != NoContent);
        FUZZ_CHECK(sim_count_calls(SimSetWindowsHookExA) == 0);
        return;
    }
    FUZZ_CHECK(new_pair);
    if (now.hook) {
        FUZZ_CHECK(reply.kind != InternalError);
    } else {
        // No hook for a first window that names none, or refused by the system.
        FUZZ_CHECK(reply.kind != NoContent);
        FUZZ_CHECK(!sim_window_exists(first) || install_refused(s));
    }
}

void follow(Session& s, bool on) {
    const WindowPair before = window_pair;
    const size_t deliveries = sim_hook_deliveries();
    Reply reply = send(s, execute_text(on ? "Argument0: zarlo\r\n" : "Argument0: unzarlo\r\n"));
    if (!reply.parsed) return;
    FUZZ_CHECK(reply.kind != BadRequest);
    if (!before.hook) {
        FUZZ_CHECK(reply.kind != NoContent);
        FUZZ_CHECK(same_record(window_pair, before));
        return;
    }
    FUZZ_CHECK(reply.kind != InternalError);
    FUZZ_CHECK(window_pair.following == (on ? 1 : 0));
    if (!on) {
        FUZZ_CHECK(sim_count_calls(SimSetWindowPos) == 0);
        return;
    }
    // The second window is lined up once, unless a window of the pair is
    // minimized; when the hook saw that move, it also put the first window
    // behind the second.
    if (sim_is_minimized(window_pair.first_window) || sim_is_minimized(window_pair.second_window))
        FUZZ_CHECK(sim_count_calls(SimSetWindowPos) == 0);
    else if (sim_window_exists(window_pair.first_window) &&
             sim_window_exists(window_pair.second_window))
        FUZZ_CHECK(left_edges_equal());
    if (sim_hook_deliveries() != deliveries && pair_can_line_up()) FUZZ_CHECK(lined_up());
}

void remove_hook_at(Session& s, BOOL result, const WindowPair& before) {
    const WindowPair& now = window_pair;
    FUZZ_CHECK(now.first_window == before.first_window);
    FUZZ_CHECK(now.second_window == before.second_window);
    FUZZ_CHECK(now.following == before.following);
    if (result) {
        FUZZ_CHECK(now.hook == NULL);
        if (!before.hook) FUZZ_CHECK(sim_call_count() == 0);
    } else {
        FUZZ_CHECK(before.hook && now.hook == before.hook && removal_refused(s));
    }
}

void step(Session& s) {
    const WindowPair before = window_pair;
    sim_clear_log();
    s.installs_refused = sim_hook_installs.refused;
    s.removals_refused = sim_hook_removals.refused;
    bool record_may_change = false;
    const int operation = next_byte(s) % OperationCount;
    switch (operation) {
    case RawRequest: {
        size_t length = next_byte(s);
        if (length > s.left) length = s.left;
        std::string text((const char*)s.data, length);
        s.data += length;
        s.left -= length;
        send(s, text);  // checks what it can without knowing the request
        record_may_change = true;
        break;
    }
    case Bind: {
        HWND first = window_choice(s, next_byte(s));
        HWND second = window_choice(s, next_byte(s));
        bind(s, first, second, next_byte(s));
        record_may_change = true;
        break;
    }
    case Zarlo:
    case Unzarlo:
        follow(s, operation == Zarlo);
        record_may_change = true;
        break;
    case Move: {
        HWND window = slot(s, next_byte(s));
        int x = (int8_t)next_byte(s) * 8;
        int y = (int8_t)next_byte(s) * 8;
        host_change(window, HWND_TOP, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        break;
    }
    case Resize: {
        HWND window = slot(s, next_byte(s));
        int width = next_byte(s) * 4;
        int height = next_byte(s) * 4;
        host_change(window, HWND_TOP, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
        break;
    }
    case Restack: {
        HWND window = slot(s, next_byte(s));
        uint8_t choice = next_byte(s);
        HWND after = choice % (kSlots + 2) == kSlots       ? HWND_TOP
                     : choice % (kSlots + 2) == kSlots + 1 ? HWND_BOTTOM
                                                           : slot(s, choice);
        host_change(window, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        break;
    }
    case Destroy:
        sim_destroy_window(slot(s, next_byte(s)));
        break;
    case Create: {
        HWND& window = slot(s, next_byte(s));
        window = sim_create_window(thread_choice(next_byte(s)), 10, 10, 80, 60);
        break;
    }
    case FailMemory: {
        uint8_t choice = next_byte(s);
        uint32_t nth = (uint32_t)(choice >> 2) % 6 + 1;
        if (choice & 1) {
            s.global_fail_at = nth;
            s.global_fail_onward = choice & 2;
        } else {
            s.heap_fail_at = nth;
            s.heap_fail_onward = choice & 2;
        }
        break;
    }
    case Refuse: {
        uint8_t choice = next_byte(s);
        uint32_t nth = (uint32_t)(choice >> 2) % 3 + 1;
        switch (choice % 4) {
        case 0: sim_refuse_hooks(s.refusing_hooks = !s.refusing_hooks); break;
        case 1:
            s.refusing_unhooks = !s.refusing_unhooks;
            sim_refuse_unhooks(s.refusing_unhooks ? ERROR_ACCESS_DENIED : 0);
            break;
        case 2: arm_call_refusal(sim_hook_installs, nth); break;
        default: arm_call_refusal(sim_hook_removals, nth); break;
        }
        break;
    }
    case EndThread: {
        DWORD thread = thread_choice(next_byte(s));
        if (window_pair.hook && thread == s.hook_thread) s.hook_dropped = true;
        sim_end_thread(thread);
        break;
    }
    case Unload:
        remove_hook_at(s, unload(), before);
        record_may_change = true;
        break;
    case Message: {
        HWND window = slot(s, next_byte(s));
        UINT message = next_byte(s);
        if (message == WM_WINDOWPOSCHANGED) message = WM_NULL;  // only real changes send it
        sim_send_message(window, message);
        FUZZ_CHECK(sim_count_calls(SimSetWindowPos) == 0);
        break;
    }
    case Load: {
        HGLOBAL block = fuzz_host_block((const uint8_t*)"C:\\ghost\\saori\\", 15);
        FUZZ_CHECK(load(block, 15) == 1);
        FUZZ_CHECK(sim_global_memory.live == 0 && sim_heap_memory.live == 0);
        break;
    }
    case Minimize: {
        HWND window = slot(s, next_byte(s));
        const size_t deliveries = sim_hook_deliveries();
        if (sim_is_minimized(window))
            sim_restore_window(window);
        else
            sim_minimize_window(window);
        if (sim_is_minimized(window)) {
            // A minimized window is no place to follow: nothing moves.
            FUZZ_CHECK(sim_count_calls(SimSetWindowPos) == 0);
        } else if (pair_window(window) && sim_hook_deliveries() != deliveries &&
                   pair_can_line_up()) {
            FUZZ_CHECK(lined_up());
        }
        break;
    }
    case StayOnTop:
        host_change(slot(s, next_byte(s)), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        break;
    case GetVersion: {
        Reply reply = send(s, "GET Version SAORI/1.0\r\nCharset: UTF-8\r\nSender: fuzz\r\n\r\n");
        if (reply.parsed && reply.kind >= 0) FUZZ_CHECK(reply.kind == NoContent);
        FUZZ_CHECK(same_record(window_pair, before));
        break;
    }
    }
    if (!record_may_change) FUZZ_CHECK(same_record(window_pair, before));
    check_record(s, before);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fresh_process();
    Session s = {};
    s.data = data;
    s.left = size;
    s.slots[0] = sim_create_window(kFuzzHostThread, 0, 0, 100, 100);      // 65536
    s.slots[1] = sim_create_window(kFuzzHostThread, 300, 50, 100, 100);   // 65540
    s.slots[2] = sim_create_window(kFuzzOtherThread, 600, 100, 100, 100); // 65544
    s.slots[3] = sim_create_window(kFuzzOtherThread, 900, 150, 100, 100); // 65548
    while (s.left) step(s);

    // The process ends: detach removes whatever hook is left.
    const WindowPair before = window_pair;
    sim_clear_log();
    s.removals_refused = sim_hook_removals.refused;
    remove_hook_at(s, DllMain(module_instance, DLL_PROCESS_DETACH, NULL), before);
    check_record(s, before);
    if (!window_pair.hook) FUZZ_CHECK(sim_live_hooks() == 0);
    FUZZ_CHECK(sim_global_memory.live == 0 && sim_heap_memory.live == 0);
    return 0;
}
