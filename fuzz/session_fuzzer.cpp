// A host's session read from the input, one step at a time: requests, moves
// of the host's windows, windows made, hidden and shown, minimized and
// restored or made to stay on top, windows destroyed and threads ended, a
// thread handling its posted moves or the X server's news, refusals by the
// system, unload, and process detach at the end. After every step the pair
// record must be one that the operations can leave, the system's hooks must
// match it, and a change of a pair window that the hook saw while following is
// on must leave the pair lined up, and every other window where putting the
// first behind the second leaves it, once no move waits in a thread's queue.
// Under Wine, where the hook then restacked, the screen must show at the
// middle of the pair's overlap what the list says is in front there: the
// second, or a window of the host in front of it; and so after a window of
// the pair or of the hooked thread is shown; except in the cases where
// docs/wine.md says the screen may not show it, and where the host's own
// calls, or those of such a case, left the X server's order apart from the
// list's.
//
// Input format: a first byte of System bits, then the steps. A step is one
// operation byte (taken modulo the number of operations), then its operands,
// one byte each; a missing byte reads as 0.
#include <stdint.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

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
    CreateHidden, // window slot, thread choice: made, then hidden before it is first seen
    ShowOrHide,   // window slot: shown, or hidden when it is shown
    HandleNews,   // thread choice: the thread handles the X server's exposures
    HandleMoves,  // thread choice: the thread carries out the moves posted to it
    OperationCount,
};

// What the session's first byte says of the system.
enum SystemBits {
    UnderWine = 1,          // Wine, with what its X server shows
    MovesPosted = 2,        // an asynchronous move of another thread's window waits in its queue
    EveryMoveReported = 4,  // every SetWindowPos reported as a change
};

constexpr int kSlots = 4;
// A handle that never named a window of the simulated desktop.
const HWND kNowhere = (HWND)(uintptr_t)0x7fff0000u;

typedef std::pair<HWND, HWND> TwoWindows;

// The list and the X server's stacking, each from the top.
struct Stacking {
    std::vector<HWND> list, screen;
};

// Where a window stands in the list and on the X server, 0 the top.
struct Place {
    HWND window;
    size_t in_list, on_screen;
};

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
    bool under_wine;
    // The step's first change of a pair window that reached the hook, and
    // whether the screen was then excused (screen_may_not_hold); set by
    // watch_delivery.
    bool pair_change_seen;
    bool excused_when_seen;
    // A change of a pair window that the hook saw, whose outcome is checked
    // once no move waits in a thread's queue, unless the host changed
    // something meanwhile (follow_outcome); whether the screen was excused
    // when the hook saw it, and whether the hook restacked a window since.
    bool outcome_awaited;
    bool outcome_excused;
    bool hook_restacked;
    // A window of the pair or of the hooked thread shown in this step while
    // the pair is followed (a balloon's show reaches no hook call), and
    // whether the span's screen is checked for it: a window hidden during
    // raises and shown again must show where the list has it, whether or
    // not the hook made a call.
    bool shown_in_step;
    bool outcome_after_show;
    // Windows whose place on the X server the host left apart from the
    // list's since they were last raised to its top: put lower in the list
    // (behind a window, or to the bottom), which Wine carries to no X
    // server, or made hidden, which the X server puts on top of all.
    std::vector<HWND> placed_apart;
    // Under Wine, each window's place in the list and on the X server as the
    // last change of either left them, sorted by window, and how many of the
    // simulation's restacked windows that change had seen; and, sorted, the
    // two windows, the upper in the list first, of each order that the X
    // server has the other way round, which the host left so with a change
    // of its own in which the hook restacked nothing, or which a step left so
    // while the screen was excused (screen_may_not_hold), for as long as the
    // two stand so (note_orders_left_apart).
    std::vector<Place> places;
    size_t restacks_seen;
    std::vector<TwoWindows> left_apart;
    // Kept from step to step, so that reading the stacking allocates nothing
    // once they have grown.
    Stacking stacking;
    std::vector<Place> next_places;
    std::vector<HWND> moved;
    // The list without the first window when the hook saw the change, each
    // window with whether it stays on top, and whether the X server's news
    // waited on the hooked thread then; whether the hook waited since, which
    // takes that news in and lets Wine move windows in the list.
    std::vector<std::pair<HWND, bool>> others_when_seen;
    bool news_waited_when_seen;
    bool hook_waited;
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

bool placed_apart(const Session& s, HWND window) {
    return std::find(s.placed_apart.begin(), s.placed_apart.end(), window) != s.placed_apart.end();
}

bool no_shown_window_before(HWND window) {
    for (HWND above = sim_window_in_front(window); above; above = sim_window_in_front(above))
        if (sim_is_shown(above)) return false;
    return true;
}

// A window raised in this step, by the host or the hook, to where no shown
// window stands before it, is where the list has it on the X server too.
void forget_raised(Session& s) {
    for (size_t i = 0; i < sim_call_count(); i++) {
        const SimCall* call = sim_call(i);
        if (call->kind == SimSetWindowPos && !(call->flags & SWP_NOZORDER) &&
            (call->insert_after == HWND_TOP || call->insert_after == HWND_TOPMOST) &&
            no_shown_window_before(call->window))
            s.placed_apart.erase(std::remove(s.placed_apart.begin(), s.placed_apart.end(), call->window),
                                 s.placed_apart.end());
    }
}

// A change that the host makes to one of its windows with SetWindowPos.
void host_change(Session& s, HWND window, HWND insert_after, int x, int y, int cx, int cy,
                 UINT flags) {
    const bool of_pair = pair_window(window);
    if (!(flags & SWP_NOZORDER) && insert_after != HWND_TOP && insert_after != HWND_TOPMOST &&
        insert_after != window)
        s.placed_apart.push_back(window);
    SetWindowPos(window, insert_after, x, y, cx, cy, flags);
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
    // minimized; when the hook saw that move, it also puts the first window
    // behind the second (check_outcome).
    if (sim_is_minimized(window_pair.first_window) || sim_is_minimized(window_pair.second_window))
        FUZZ_CHECK(sim_count_calls(SimSetWindowPos) == 0);
    else if (sim_window_exists(window_pair.first_window) &&
             sim_window_exists(window_pair.second_window))
        FUZZ_CHECK(left_edges_equal());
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

// ---- The outcome of a change that the hook saw ----

bool moves_waiting(void) {
    return sim_posted_moves(kFuzzHostThread) + sim_posted_moves(kFuzzOtherThread) != 0;
}

// Operations that leave the windows as they were, but for the moves that a
// thread carries out from its queue. Not the X server's news: handled, it
// may move a window in the list without a message.
bool leaves_the_desktop_alone(int operation) {
    switch (operation) {
    case FailMemory:
    case Refuse:
    case Message:
    case Load:
    case GetVersion:
    case HandleMoves: return true;
    default: return false;
    }
}

// Operations in which the host itself changes its windows, its requests
// aside.
bool changes_windows_itself(int operation) {
    switch (operation) {
    case Move:
    case Resize:
    case Restack:
    case Destroy:
    case Create:
    case Minimize:
    case StayOnTop:
    case CreateHidden:
    case ShowOrHide: return true;
    default: return false;
    }
}

bool intersect(const RECT& a, const RECT& b, RECT* shared) {
    RECT r = {a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top,
              a.right < b.right ? a.right : b.right, a.bottom < b.bottom ? a.bottom : b.bottom};
    if (r.left >= r.right || r.top >= r.bottom) return false;
    *shared = r;
    return true;
}

bool overlaps_pair(HWND window) {
    RECT shared;
    return intersect(sim_window_rect(window), sim_window_rect(window_pair.first_window), &shared) ||
           intersect(sim_window_rect(window), sim_window_rect(window_pair.second_window), &shared);
}

// The cases in which docs/wine.md ("What may still not show under Wine")
// says that the screen may not show the list's order, read from the list as
// it stands, each with why:
// - only one of the pair staying on top: the bands differ, so the hook puts
//   the first behind the second with the one call, which Wine carries to no
//   X server;
// - a window of another thread than the hooked one above the second, in
//   their band: not the hook's to raise, so again the one call;
// - a shown window that stays on top above a pair that does not: no raise of
//   a window below a shown one reaches the X server;
// - a shown window of the hooked thread over the pair while the second is of
//   another thread: that thread raises the second when it next handles
//   messages, after the balloon's place was set.
// A window whose place on the X server the host itself left apart from the
// list's is excused apart from these (placed_apart): at its show, and in
// front at the overlap, in the list or on the screen, after another's show;
// so are two windows whose order the host's own change, or a step while one
// of these cases held, turned on the X server (note_orders_left_apart).
bool screen_may_not_hold(void) {
    const HWND first = window_pair.first_window;
    const HWND second = window_pair.second_window;
    const bool on_top = sim_stays_on_top(second) != 0;
    if ((sim_stays_on_top(first) != 0) != on_top) return true;
    const DWORD hooked = sim_window_thread(first);
    for (HWND above = sim_window_in_front(second); above; above = sim_window_in_front(above)) {
        if (above == first) continue;
        const bool shown = sim_is_shown(above);
        if (sim_stays_on_top(above) != on_top) {
            if (shown) return true;
            continue;
        }
        if (sim_window_thread(above) != hooked) return true;
        if (shown && sim_window_thread(second) != hooked && overlaps_pair(above)) return true;
    }
    return false;
}

// Under Wine, a pair of two windows for which one of those cases holds.
bool screen_excused_now(const Session& s) {
    const HWND first = window_pair.first_window;
    const HWND second = window_pair.second_window;
    return s.under_wine && first != second && sim_window_exists(first) && sim_window_exists(second) &&
           screen_may_not_hold();
}

// The list from the top, `left_out` left out, each window with whether it
// stays on top.
std::vector<std::pair<HWND, bool>> list_without(HWND left_out) {
    HWND top = window_pair.second_window;
    while (sim_window_in_front(top)) top = sim_window_in_front(top);
    std::vector<std::pair<HWND, bool>> list;
    for (HWND window = top; window; window = sim_window_behind(window))
        if (window != left_out) list.push_back({window, sim_stays_on_top(window) != 0});
    return list;
}

// What a span's outcome is judged against: the windows as the hook finds
// them at the change that opens it.
void note_the_desktop_as_seen(Session& s) {
    s.excused_when_seen = s.under_wine && screen_may_not_hold();
    s.news_waited_when_seen = sim_exposures_waiting(sim_window_thread(window_pair.first_window)) != 0;
    s.others_when_seen = list_without(window_pair.first_window);
}

// Called by the simulation before the hook sees each message: the excuse is
// taken from the windows as the hook first finds them after a change, since
// its own calls may end a case (putting a first that stays on top behind a
// second that does not, for one).
void watch_delivery(void* context, HWND window, UINT message) {
    Session& s = *(Session*)context;
    if (message != WM_WINDOWPOSCHANGED || !pair_window(window) || s.pair_change_seen) return;
    s.pair_change_seen = true;
    note_the_desktop_as_seen(s);
}

// Whether the hook changed a window's place in the list in this step: its
// calls alone are asynchronous.
bool hook_restacked_now(void) {
    for (size_t i = 0; i < sim_call_count(); i++) {
        const SimCall* call = sim_call(i);
        if (call->kind == SimSetWindowPos && (call->flags & SWP_ASYNCWINDOWPOS) &&
            !(call->flags & SWP_NOZORDER))
            return true;
    }
    return false;
}

bool by_window(const Place& a, const Place& b) {
    return a.window < b.window;
}

// Each window's place, read from the simulation into `stacking` and then
// `places`, which is sorted by window.
void read_places(Stacking* stacking, std::vector<Place>* places) {
    stacking->list.clear();
    stacking->screen.clear();
    while (HWND window = sim_window_at(stacking->list.size())) stacking->list.push_back(window);
    while (HWND window = sim_screen_window(stacking->screen.size())) stacking->screen.push_back(window);
    places->clear();
    for (size_t i = 0; i < stacking->list.size(); i++) places->push_back({stacking->list[i], i, SIZE_MAX});
    std::sort(places->begin(), places->end(), by_window);
    for (size_t i = 0; i < stacking->screen.size(); i++) {
        auto place = std::lower_bound(places->begin(), places->end(), Place{stacking->screen[i], 0, 0}, by_window);
        if (place != places->end() && place->window == stacking->screen[i]) place->on_screen = i;
    }
}

const Place* place_of(const std::vector<Place>& places, HWND window) {
    auto place = std::lower_bound(places.begin(), places.end(), Place{window, 0, 0}, by_window);
    return place != places.end() && place->window == window ? &*place : NULL;
}

// Whether the list has `two.first` before `two.second` while the X server
// has it below.
bool apart(const std::vector<Place>& places, const TwoWindows& two) {
    const Place* upper = place_of(places, two.first);
    const Place* lower = place_of(places, two.second);
    return upper && lower && upper->in_list < lower->in_list && lower->on_screen < upper->on_screen &&
           upper->on_screen != SIZE_MAX;
}

// Under Wine, the two windows of each order that a step left apart from the
// list's on the X server, where the step was a change of the host's own in
// which the hook restacked nothing (shown again, the two show where the host
// left them, not the hook), or where the screen was excused before or after
// it or when the hook saw the change (what the hook's calls leave on the X
// server then may show only later, once the case has ended); forgotten once
// the two stand alike in both. Only an order with a window that the step
// restacked can have turned.
void note_orders_left_apart(Session& s, bool by_the_host, bool excused) {
    if (!s.under_wine || !sim_restacked_window(s.restacks_seen)) return;
    std::vector<HWND>& moved = s.moved;
    moved.clear();
    for (; HWND window = sim_restacked_window(s.restacks_seen); s.restacks_seen++) moved.push_back(window);
    std::sort(moved.begin(), moved.end());
    moved.erase(std::unique(moved.begin(), moved.end()), moved.end());
    std::vector<Place>& now = s.next_places;
    read_places(&s.stacking, &now);
    std::vector<TwoWindows>& left = s.left_apart;
    left.erase(std::remove_if(left.begin(), left.end(),
                              [&](const TwoWindows& two) {
                                  return (std::binary_search(moved.begin(), moved.end(), two.first) ||
                                          std::binary_search(moved.begin(), moved.end(), two.second)) &&
                                         !apart(now, two);
                              }),
               left.end());
    if ((by_the_host && !hook_restacked_now()) || excused || screen_excused_now(s)) {
        for (HWND window : moved) {
            const Place* place = place_of(now, window);
            if (!place || place->on_screen == SIZE_MAX) continue;
            for (const Place& other : now) {
                if (other.on_screen == SIZE_MAX) continue;
                const bool above = other.in_list < place->in_list;
                const Place& upper = above ? other : *place;
                const Place& lower = above ? *place : other;
                if (upper.in_list == lower.in_list || lower.on_screen > upper.on_screen) continue;
                const TwoWindows two = {upper.window, lower.window};
                if (!apart(s.places, two)) left.push_back(two);
            }
        }
        std::sort(left.begin(), left.end());
        left.erase(std::unique(left.begin(), left.end()), left.end());
    }
    std::swap(s.places, now);
}

bool order_left_apart(const Session& s, HWND upper, HWND over) {
    return std::binary_search(s.left_apart.begin(), s.left_apart.end(), TwoWindows(upper, over));
}

// The window that the list has in front at a point of the second window:
// the highest of the shown windows before it that hold the point, else the
// second.
HWND list_front_at(int x, int y) {
    HWND front = window_pair.second_window;
    for (HWND above = sim_window_in_front(front); above; above = sim_window_in_front(above)) {
        const RECT r = sim_window_rect(above);
        if (sim_is_shown(above) && !sim_is_minimized(above) && x >= r.left && x < r.right &&
            y >= r.top && y < r.bottom)
            front = above;
    }
    return front;
}

// The window that the list shows at a point: the highest shown window there
// that is not minimized, null where there is none.
HWND list_shows_at(int x, int y) {
    HWND top = window_pair.second_window;
    while (sim_window_in_front(top)) top = sim_window_in_front(top);
    for (HWND window = top; window; window = sim_window_behind(window)) {
        const RECT r = sim_window_rect(window);
        if (sim_is_shown(window) && !sim_is_minimized(window) && x >= r.left && x < r.right &&
            y >= r.top && y < r.bottom)
            return window;
    }
    return NULL;
}

// The middle of the pair's overlap, shown or hidden; false where the two do
// not overlap.
bool middle_of_the_overlap(int* x, int* y) {
    RECT overlap;
    if (!intersect(sim_window_rect(window_pair.first_window),
                   sim_window_rect(window_pair.second_window), &overlap))
        return false;
    *x = overlap.left + (overlap.right - overlap.left) / 2;
    *y = overlap.top + (overlap.bottom - overlap.top) / 2;
    return true;
}

// Whether the screen shows at the middle of the pair's overlap what the list
// does, the pair's windows hidden or not; true where they do not overlap.
bool screen_holds_at_overlap(void) {
    int x, y;
    return !middle_of_the_overlap(&x, &y) || sim_screen_window_at(x, y) == list_shows_at(x, y);
}

// The pair lined up, every other window where putting the first behind the
// second leaves it, and under Wine, where the hook restacked or a window of
// the pair or of the hooked thread was shown, and no case excuses it, the
// screen showing at the middle of the pair's overlap the window that the
// list has in front there. Where the hook made no call after another change,
// the list was in order already, and the screen shows what the host made of
// it.
void check_outcome(const Session& s) {
    if (!pair_can_line_up()) return;
    FUZZ_CHECK(lined_up());
    if (!(s.hook_waited && s.news_waited_when_seen))
        FUZZ_CHECK(list_without(window_pair.first_window) == s.others_when_seen);
    if (!s.under_wine || !(s.hook_restacked || s.outcome_after_show) || s.outcome_excused ||
        screen_may_not_hold())
        return;
    int x, y;
    if (!sim_is_shown(window_pair.first_window) || !sim_is_shown(window_pair.second_window) ||
        !middle_of_the_overlap(&x, &y))
        return;
    const HWND list_front = list_front_at(x, y);
    const HWND screen_front = sim_screen_window_at(x, y);
    // The host's own order, unless the hook restacked since: its raises put
    // the windows above the second in front again.
    if (!s.hook_restacked && (order_left_apart(s, list_front, screen_front) ||
                              placed_apart(s, list_front) || placed_apart(s, screen_front)))
        return;
    FUZZ_CHECK(screen_front == list_front);
}

// After every step: a change that the hook saw opens a span, which ends once
// no move waits in a thread's queue, with the check of its outcome. Where
// moves were waiting when the step began, a change of the desktop by the
// host, or a change that the hook saw (a move of an earlier pair's, carried
// out late), drops the span or opens none: the order then depends on what
// each thread does first.
void follow_outcome(Session& s, bool moves_waited, bool desktop_left_alone) {
    const bool opens = s.pair_change_seen || s.shown_in_step;
    if (moves_waited && (opens || !desktop_left_alone)) {
        s.outcome_awaited = false;
        return;
    }
    if (opens) {
        s.outcome_awaited = true;
        s.outcome_excused = s.excused_when_seen;
        s.outcome_after_show = s.shown_in_step;
        s.hook_restacked = s.hook_waited = false;
    }
    if (!s.outcome_awaited) return;
    s.hook_restacked = s.hook_restacked || hook_restacked_now();
    s.hook_waited = s.hook_waited || sim_count_calls(SimMsgWaitForMultipleObjectsEx) != 0;
    if (moves_waiting()) return;
    s.outcome_awaited = false;
    check_outcome(s);
}


void step(Session& s) {
    const WindowPair before = window_pair;
    sim_clear_log();
    s.installs_refused = sim_hook_installs.refused;
    s.removals_refused = sim_hook_removals.refused;
    s.pair_change_seen = false;
    s.shown_in_step = false;
    bool record_may_change = false;
    const int operation = next_byte(s) % OperationCount;
    const bool moves_waited = moves_waiting();
    // Whether the screen was excused as the step began, where the step may
    // restack a window.
    const bool excused_before = (!leaves_the_desktop_alone(operation) || operation == HandleMoves) &&
                                screen_excused_now(s);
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
        host_change(s, window, HWND_TOP, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        break;
    }
    case Resize: {
        HWND window = slot(s, next_byte(s));
        int width = next_byte(s) * 4;
        int height = next_byte(s) * 4;
        host_change(s, window, HWND_TOP, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
        break;
    }
    case Restack: {
        HWND window = slot(s, next_byte(s));
        uint8_t choice = next_byte(s);
        HWND after = choice % (kSlots + 2) == kSlots       ? HWND_TOP
                     : choice % (kSlots + 2) == kSlots + 1 ? HWND_BOTTOM
                                                           : slot(s, choice);
        host_change(s, window, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        break;
    }
    case Destroy:
        sim_destroy_window(slot(s, next_byte(s)));
        break;
    case Create: {
        HWND& window = slot(s, next_byte(s));
        window = sim_create_window(thread_choice(next_byte(s)), 10, 10, 80, 60);
        // A new window is on top of the X server, in front of the windows
        // that stay on top too, while the list may have it behind them.
        if (!no_shown_window_before(window)) s.placed_apart.push_back(window);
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
        if (sim_is_minimized(window))
            sim_restore_window(window);
        else
            sim_minimize_window(window);
        // A minimized window is no place to follow: nothing moves.
        if (sim_is_minimized(window)) FUZZ_CHECK(sim_count_calls(SimSetWindowPos) == 0);
        break;
    }
    case StayOnTop:
        host_change(s, slot(s, next_byte(s)), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        break;
    case CreateHidden: {
        HWND& window = slot(s, next_byte(s));
        window = sim_create_window(thread_choice(next_byte(s)), 10, 10, 80, 60);
        sim_show_window(window, 0);
        if (!no_shown_window_before(window)) s.placed_apart.push_back(window);
        break;
    }
    case ShowOrHide: {
        HWND window = slot(s, next_byte(s));
        const bool showing = sim_window_exists(window) && !sim_is_shown(window);
        // Only while both windows of the pair are of the hooked thread: a
        // second of another thread is raised by its own thread, after the
        // hooked one has set its balloons' places (docs/wine.md's two rows of
        // a second on another thread), and what that left on the X server
        // may show only once a hidden window of the pair is shown again.
        if (showing && s.under_wine && pair_can_line_up() && lined_up() &&
            sim_window_thread(window) == sim_window_thread(window_pair.first_window) &&
            sim_window_thread(window_pair.second_window) ==
                sim_window_thread(window_pair.first_window) &&
            !placed_apart(s, window) && screen_holds_at_overlap()) {
            s.shown_in_step = true;
            // A window of the pair is seen by the hook as it is shown
            // (watch_delivery); another is taken as it stands now.
            if (!pair_window(window)) note_the_desktop_as_seen(s);
        }
        sim_show_window(window, !sim_is_shown(window));
        FUZZ_CHECK(sim_count_calls(SimSetWindowPos) == 0 || pair_window(window));
        break;
    }
    case HandleNews:
        sim_handle_exposures(thread_choice(next_byte(s)));
        FUZZ_CHECK(sim_call_count() == 0);  // the news sends no message
        break;
    case HandleMoves:
        sim_handle_posted_moves(thread_choice(next_byte(s)));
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
    // Excused also where a case held when the hook saw the change, which
    // its own call may have ended.
    note_orders_left_apart(s, changes_windows_itself(operation),
                           excused_before ||
                               ((s.pair_change_seen || s.shown_in_step) && s.excused_when_seen));
    follow_outcome(s, moves_waited, leaves_the_desktop_alone(operation));
    forget_raised(s);
    // The simulation stops a hook that re-enters itself without end at 100
    // deliveries deep, also where every move is reported as a change.
    FUZZ_CHECK(sim_deepest_delivery() <= 100);
}

// A fresh process on a desktop of four windows, two of the host's window
// thread and two of another, on the system that the input's first byte names.
void open_session(Session& s, const uint8_t* data, size_t size) {
    fresh_process();
    s = Session();
    s.data = data;
    s.left = size;
    const uint8_t system = next_byte(s);
    s.under_wine = system & UnderWine;
    sim_under_wine = s.under_wine;
    sim_model_wine_screen(s.under_wine);
    sim_post_async_moves(system & MovesPosted);
    sim_report_every_move(system & EveryMoveReported);
    sim_watch_deliveries(watch_delivery, &s);
    s.slots[0] = sim_create_window(kFuzzHostThread, 0, 0, 100, 100);      // 65536
    s.slots[1] = sim_create_window(kFuzzHostThread, 300, 50, 100, 100);   // 65540
    s.slots[2] = sim_create_window(kFuzzOtherThread, 600, 100, 100, 100); // 65544
    s.slots[3] = sim_create_window(kFuzzOtherThread, 900, 150, 100, 100); // 65548
    // The host's two windows in front, the second on top, as a host shows
    // its character windows: no window of another thread above them.
    for (HWND window : {s.slots[0], s.slots[1]})
        SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    if (s.under_wine) read_places(&s.stacking, &s.places);
    while (sim_restacked_window(s.restacks_seen)) s.restacks_seen++;
}

// The threads handle the moves still waiting for them, and the process ends:
// detach removes whatever hook is left.
void end_session(Session& s) {
    sim_clear_log();
    s.pair_change_seen = false;
    s.shown_in_step = false;
    const bool moves_waited = moves_waiting();
    for (DWORD thread : {kFuzzHostThread, kFuzzOtherThread}) sim_handle_posted_moves(thread);
    follow_outcome(s, moves_waited, true);

    const WindowPair before = window_pair;
    sim_clear_log();
    s.removals_refused = sim_hook_removals.refused;
    remove_hook_at(s, DllMain(module_instance, DLL_PROCESS_DETACH, NULL), before);
    check_record(s, before);
    if (!window_pair.hook) FUZZ_CHECK(sim_live_hooks() == 0);
    FUZZ_CHECK(sim_global_memory.live == 0 && sim_heap_memory.live == 0);
    sim_watch_deliveries(NULL, NULL);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Session s;
    open_session(s, data, size);
    while (s.left) step(s);
    end_session(s);
    return 0;
}
