// What following costs the host's window thread, and how soon the pair is
// lined up, when the host moves the first window: with the second window on
// the host's thread and on a thread of its own, for a move that keeps the
// stacking (SWP_NOZORDER, so the first stays directly behind the second) and
// for one that raises the first (HWND_TOP), which must be restacked.
//
// zarlo is set against the least hook that does what the move needs, and
// against no hook at all. The least hooks are floor.dll's, of the same hook
// type: on a change of the first window they read both rectangles and move
// the second, asynchronously; for a move that keeps the stacking that is all
// (the least hook that follows), for a raise the first is then put directly
// behind the second as zarlo puts it there when the pair was in front, by
// raising the second, asynchronously too, after the same wait for nothing as
// zarlo's where the second is of another thread (the least hook that follows
// and restacks). On the other thread, a script's 16 ms timer polling both windows
// is the way to follow without any hook, shown for scale.
#include "bench/bench.h"

namespace {

// A left edge for move number `index`, always away from the one before.
int left_edge(int index) {
    return 100 + (index % 2) * 300 + index % 50;
}

enum MoveKind { KeepsStacking, Raises };

const char* move_name(MoveKind kind) {
    return kind == KeepsStacking ? "SWP_NOZORDER" : "HWND_TOP";
}

// The host's own move of the first window, to `left`, keeping its top: one
// SetWindowPos.
void move_first(HWND first, int left, MoveKind kind) {
    int top = placement_of(first).top;
    if (kind == KeepsStacking)
        move_window(first, left, top);
    else
        move_and_raise(first, left, top);
}

// Seconds that the host's SetWindowPos of the first window takes.
double timed_move(HWND first, int left, MoveKind kind) {
    double start = now_seconds();
    move_first(first, left, kind);
    return now_seconds() - start;
}

// Whether `window` stays on top of the windows that do not (WS_EX_TOPMOST).
bool stays_on_top(HWND window) {
    return (GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
}

// Whether the pair stands in front, as zarlo leaves a pair that the host has
// raised: the second at the top of its band (above it at most windows that
// stay on top, which the benchmark's are not), the first directly behind it.
bool pair_in_front(HWND first, HWND second) {
    HWND above = GetWindow(second, GW_HWNDPREV);
    return directly_behind(first, second) && (above == NULL || stays_on_top(above));
}

// Every move starts from the pair in front. Followers that restack nothing
// leave a raised first window before the second, so it is put back before the
// clock starts. A raise of the first then brings it to the top with the
// second directly behind it: the raise of a pair that was in front, which
// zarlo restacks by raising the second.
void stand_in_front(HWND first, HWND second) {
    if (!pair_in_front(first, second)) {
        raise_window(second);
        place_behind(first, second);
    }
    if (!pair_in_front(first, second)) fail("the pair could not be put in front");
}

// ---- The followers ----

// The pair being followed.
struct Scene {
    HWND first;
    HWND second;
};

Scene followed;

// floor.dll's least hooks, and which of them the moves being measured need:
// the one that also restacks for raises.
BOOL(__cdecl* install_least_follower)(DWORD thread_id, HWND first, HWND second, BOOL restacks);
BOOL(__cdecl* remove_least_follower)(void);
bool least_hook_restacks;

// The other thread's window, and whether its timer follows the first window
// as a script's 16 ms timer would.
struct Remote {
    HWND second;
    HANDLE ready;
    DWORD thread_id;
    volatile LONG timer_following;
};

Remote remote;

// One way of following (or none), switched on for a round of moves and off
// after it.
struct Follower {
    void (*start)(SaoriModule& zarlo);
    void (*stop)(SaoriModule& zarlo);
};

void start_zarlo(SaoriModule& zarlo) {
    if (zarlo.request(hwnd_request(followed.first, followed.second)).bytes != no_content ||
        zarlo.request(command_request("zarlo")).bytes != no_content)
        fail("zarlo.dll did not bind and follow the pair");
    handle_waiting_messages();
}

void stop_zarlo(SaoriModule& zarlo) {
    if (!zarlo.unload()) fail("zarlo.dll did not remove its hook");
}

void start_least(SaoriModule&) {
    if (!install_least_follower(GetCurrentThreadId(), followed.first, followed.second,
                                least_hook_restacks))
        fail("floor.dll did not hook the benchmark's thread");
}

void stop_least(SaoriModule&) {
    if (!remove_least_follower()) fail("floor.dll did not remove its hook");
}

// No hook: on the other thread its timer follows, on the host's nothing does.
void start_unhooked(SaoriModule&) {
    InterlockedExchange(&remote.timer_following, 1);
}

void stop_unhooked(SaoriModule&) {
    InterlockedExchange(&remote.timer_following, 0);
}

enum { ByZarlo, ByLeastHook, Unhooked, follower_count };

const Follower followers[follower_count] = {
    {start_zarlo, stop_zarlo},
    {start_least, stop_least},
    {start_unhooked, stop_unhooked},
};

// Per follower, one figure per round.
struct Figures {
    std::vector<double> rounds[follower_count];

    // `follower` against `baseline`, round by round.
    Comparison compare(int follower, int baseline) const {
        return compare_rounds(rounds[follower], rounds[baseline]);
    }
};

const char* const follower_names[follower_count] = {"zarlo", "the least hook", "no hook"};

// A raise is measured only where the follower put the first window back
// behind the second, with the second in front: a hook that left the first in
// front would be cheaper than the work asked of zarlo. zarlo and the least
// hook put it back by raising the second. On the host's thread that is done
// by the time the host's SetWindowPos returns; a second window of another
// thread is raised when its thread gets to the call, which is waited for
// here, outside every figure.
void check_restacked(int follower, MoveKind kind, bool second_of_other_thread) {
    if (kind != Raises || follower == Unhooked) return;
    const double wait_at_most = second_of_other_thread ? 0.25 : 0;
    double start = now_seconds();
    while (!pair_in_front(followed.first, followed.second)) {
        if (now_seconds() - start >= wait_at_most)
            fail(printf_text("the raised first window was not put back behind the second (%s)",
                             follower_names[follower])
                     .c_str());
        handle_waiting_messages();
    }
}

// Each round has every follower take its turn, the first of them changing
// from round to round so that drift of the machine falls on all alike.
template <class Turn>
void take_turns(SaoriModule& zarlo, int rounds, Turn&& turn) {
    for (int round = 0; round < rounds; round++) {
        for (int i = 0; i < follower_count; i++) {
            int follower = (round + i) % follower_count;
            followers[follower].start(zarlo);
            turn(follower);
            followers[follower].stop(zarlo);
        }
    }
}

// ---- The second window on the host's thread ----

void add_lined_up_row(Table& table, SaoriModule& zarlo, const Desktop& desktop) {
    followed = {desktop.first, desktop.second};
    start_zarlo(zarlo);
    const int moves = 1000;
    int lined_up = 0;
    for (int i = 0; i < moves; i++) {
        move_first(desktop.first, left_edge(i), KeepsStacking);
        lined_up += placement_of(desktop.second).left == left_edge(i) &&
                    directly_behind(desktop.first, desktop.second);
    }
    handle_waiting_messages();
    stop_zarlo(zarlo);
    table.push_back({"follow, same thread: lined up when SetWindowPos returns",
                     printf_text("%.1f%% of %d", 100.0 * lined_up / moves, moves), "", "", "",
                     "100% of 1,000 moves", lined_up == moves ? Met : Missed});
}

// The host's SetWindowPos, same thread: medians of the rounds' medians.
Figures same_thread_host_calls(SaoriModule& zarlo, MoveKind kind) {
    const int rounds = 15;
    const int moves_per_round = 20;
    least_hook_restacks = kind == Raises;
    Figures figures;
    int index = 0;
    take_turns(zarlo, rounds, [&](int follower) {
        std::vector<double> calls;
        for (int i = 0; i < moves_per_round; i++) {
            stand_in_front(followed.first, followed.second);
            handle_waiting_messages();
            int left = left_edge(index++);
            calls.push_back(timed_move(followed.first, left, kind));
            if (follower != Unhooked && placement_of(followed.second).left != left)
                fail("the second window did not follow on the host's thread");
            check_restacked(follower, kind, false);
        }
        figures.rounds[follower].push_back(median(calls));
    });
    handle_waiting_messages();
    return figures;
}

// ---- The second window on a thread of its own ----

const UINT_PTR follow_timer = 1;

LRESULT CALLBACK remote_window_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_TIMER && wParam == follow_timer && remote.timer_following) {
        RECT first_rect;
        RECT second_rect;
        if (GetWindowRect(followed.first, &first_rect) && GetWindowRect(window, &second_rect) &&
            first_rect.left != second_rect.left)
            SetWindowPos(window, NULL, first_rect.left, second_rect.top, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

DWORD WINAPI remote_thread(LPVOID) {
    remote.second = create_plain_window(Placement{700, 500, 200, 100}, remote_window_proc);
    if (remote.second) {
        SetForegroundWindow(remote.second);  // like the host's windows in main
        SetTimer(remote.second, follow_timer, 16, NULL);
    }
    SetEvent(remote.ready);
    MSG message;
    while (GetMessageA(&message, NULL, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    if (remote.second) DestroyWindow(remote.second);
    return 0;
}

const double give_up_after = 0.25;

// A thread of its own that, once armed, polls the second window's left edge
// without pause and notes the moment it matches. The host's thread cannot
// poll while it is still inside its SetWindowPos, and under Wine the second
// window is often lined up before that call returns.
struct Watcher {
    HANDLE armed;             // set by the host thread just before its move
    volatile LONG wanted;     // the left edge waited for
    volatile LONG matched;    // 1 once it was seen
    volatile LONG quitting;
    double matched_at;
};

Watcher watcher;

DWORD WINAPI watcher_thread(LPVOID) {
    while (WaitForSingleObject(watcher.armed, INFINITE) == WAIT_OBJECT_0 && !watcher.quitting) {
        double start = now_seconds();
        while (placement_of(remote.second).left != watcher.wanted) {
            if (now_seconds() - start > give_up_after) break;
        }
        watcher.matched_at = now_seconds();
        InterlockedExchange(&watcher.matched, 1);
    }
    return 0;
}

// What one move of the first window gave.
struct Move {
    double until_matched;  // seconds until the second window's left edge matched
    double host_call;      // seconds the host's SetWindowPos took
};

// Moves the first window and waits until the second window's left edge
// matches, give_up_after at most. The move comes at a random moment within
// the timer's period, as a user's would.
Move move_and_wait(int index, MoveKind kind, uint32_t* random_state) {
    stand_in_front(followed.first, followed.second);
    handle_waiting_messages();
    spin_for((next_random(random_state) % 16000) * 1e-6);
    int left = left_edge(index);
    InterlockedExchange(&watcher.wanted, left);
    InterlockedExchange(&watcher.matched, 0);
    SetEvent(watcher.armed);
    double start = now_seconds();
    move_first(followed.first, left, kind);
    double returned = now_seconds();
    while (!watcher.matched) {
    }
    double seconds = watcher.matched_at - start;
    return {seconds < give_up_after ? seconds : give_up_after, returned - start};
}

// The other thread's figures for one kind of move.
struct RemoteFigures {
    Figures until_matched;
    Figures host_calls;
    int moves;  // per follower, over all rounds
    int misses[follower_count];
};

RemoteFigures other_thread_moves(SaoriModule& zarlo, MoveKind kind) {
    const int rounds = 9;
    const int moves_per_round = 10;
    least_hook_restacks = kind == Raises;
    RemoteFigures figures = {};
    figures.moves = rounds * moves_per_round;
    int index = 0;
    uint32_t random_state = 5;
    take_turns(zarlo, rounds, [&](int follower) {
        std::vector<double> latencies;
        std::vector<double> calls;
        for (int i = 0; i < moves_per_round; i++) {
            Move move = move_and_wait(index++, kind, &random_state);
            check_restacked(follower, kind, true);
            latencies.push_back(move.until_matched);
            calls.push_back(move.host_call);
            figures.misses[follower] += move.until_matched >= give_up_after;
        }
        figures.until_matched.rounds[follower].push_back(median(latencies));
        figures.host_calls.rounds[follower].push_back(median(calls));
    });
    handle_waiting_messages();
    return figures;
}

// ---- A drag ----

// One frame's move of a drag that sweeps right and down and back.
void drag_move(int frame) {
    int sweep = frame % 200 < 100 ? frame % 100 : 100 - frame % 100;
    move_window(followed.first, 100 + 4 * sweep, 150 + sweep);
}

// Whether the drag's moves raise the first window (as a move that activates
// it would): each of a few frames made with no follower, from the pair in
// front, leaves the first before the second. Then every move of the drag
// must be restacked too, and the least hook that follows and restacks is
// the fair anchor, as for the host's raises.
bool drag_raises_the_first() {
    const int frames = 10;
    int raised = 0;
    for (int frame = 0; frame < frames; frame++) {
        stand_in_front(followed.first, followed.second);
        handle_waiting_messages();
        drag_move(frame);
        raised += !directly_behind(followed.first, followed.second);
    }
    handle_waiting_messages();
    return raised == frames;
}

// 600 moves of the first window, one per 16 ms frame of a drag that sweeps
// right and down and back, sent back to back: the host thread's total time.
// On the other thread the follows are left to catch up afterwards. A round
// is one figure, and on a loaded machine a drag's time can change by half
// from one follower's turn to the next, so the rounds are many.
Figures drag(SaoriModule& zarlo, MoveKind kind) {
    const int rounds = 21;
    const int frames = 600;
    least_hook_restacks = kind == Raises;
    Figures figures;
    take_turns(zarlo, rounds, [&](int follower) {
        stand_in_front(followed.first, followed.second);
        handle_waiting_messages();
        double start = now_seconds();
        for (int frame = 0; frame < frames; frame++) drag_move(frame);
        figures.rounds[follower].push_back(now_seconds() - start);
        handle_waiting_messages();
        Sleep(20);
    });
    return figures;
}

// ---- Rows ----

// The baseline that a move of `kind` is set against, by name.
const char* least_hook_name(MoveKind kind) {
    return kind == KeepsStacking ? "the least hook that follows"
                                 : "the least hook that follows and restacks";
}

// A ratio's two cells, to the places its limit needs (0: none).
struct RatioCells {
    std::string ratio;
    std::string spread;
};

RatioCells ratio_cells(const Ratio& ratio, double limit) {
    return {limit ? format_ratio_for(ratio.median, limit) : format_ratio(ratio.median),
            format_spread(ratio, limit)};
}

// zarlo against the least hook for a move of `kind`, held to `limit` where it
// has one (0: none), and against no hook, for scale.
void add_cost_rows(Table& table, const std::string& name, const Figures& figures, MoveKind kind,
                   double limit) {
    Comparison least = figures.compare(ByZarlo, ByLeastHook);
    RatioCells least_cells = ratio_cells(least.ratio, limit);
    table.push_back({name, format_time(least.zarlo),
                     format_time(least.baseline) + " (" + least_hook_name(kind) + ")",
                     least_cells.ratio, least_cells.spread,
                     limit ? "≤ " + format_ratio(limit) + " the least hook" : "",
                     !limit ? Informative : least.ratio.median <= limit ? Met : Missed});
    Comparison unhooked = figures.compare(ByZarlo, Unhooked);
    RatioCells unhooked_cells = ratio_cells(unhooked.ratio, 0);
    table.push_back({name + ": against no hook", format_time(unhooked.zarlo),
                     format_time(unhooked.baseline) + " (no hook)", unhooked_cells.ratio,
                     unhooked_cells.spread, "", Informative});
}

// The host's SetWindowPos, against the least hook that does what the move
// needs.
void add_host_call_rows(Table& table, const std::string& name, const Figures& figures,
                        MoveKind kind) {
    add_cost_rows(table, kind == Raises ? name + " (restacked)" : name, figures, kind, 1.20);
}

// A time until the left edge matched, of one round, and the moves of all
// rounds after which it never did.
std::string latency_cell(double seconds, const RemoteFigures& figures, int follower,
                         const char* name) {
    std::string text = format_time(seconds);
    if (name) text += std::string(" (") + name + ")";
    if (figures.misses[follower])
        text += printf_text(", %d of %d moves never followed", figures.misses[follower],
                            figures.moves);
    return text;
}

// How soon the other thread's window follows: against the least hook, held
// to 1.05× for a move that keeps the stacking; against the 16 ms timer once,
// for scale.
void add_other_thread_rows(Table& table, const RemoteFigures& figures, MoveKind kind) {
    const Figures& latency = figures.until_matched;
    if (kind == KeepsStacking) {
        Comparison timer = latency.compare(ByZarlo, Unhooked);
        RatioCells timer_cells = ratio_cells(timer.ratio, 0);
        table.push_back({"follow, other thread: until the left edge matches, for scale",
                         latency_cell(timer.zarlo, figures, ByZarlo, NULL),
                         latency_cell(timer.baseline, figures, Unhooked, "16 ms timer"),
                         timer_cells.ratio, timer_cells.spread, "", Informative});
    }
    const double limit = kind == KeepsStacking ? 1.05 : 0;
    Comparison least = latency.compare(ByZarlo, ByLeastHook);
    RatioCells least_cells = ratio_cells(least.ratio, limit);
    table.push_back({std::string("follow, other thread, ") + move_name(kind) +
                         ": until the left edge matches",
                     latency_cell(least.zarlo, figures, ByZarlo, NULL),
                     latency_cell(least.baseline, figures, ByLeastHook, least_hook_name(kind)),
                     least_cells.ratio, least_cells.spread, limit ? "≤ 1.05× the least hook" : "",
                     !limit ? Informative
                            : least.ratio.median <= limit && figures.misses[ByZarlo] == 0 ? Met
                                                                                          : Missed});
}

// The drag against the least hook that follows, or where its moves raise
// the first, against the least hook that follows and restacks; the row's
// name says which.
void add_drag_rows(Table& table, const std::string& layout, SaoriModule& zarlo) {
    MoveKind kind = drag_raises_the_first() ? Raises : KeepsStacking;
    std::string name = "drag, " + layout + ": 600 moves" +
                       (kind == Raises ? " (each raises the first)" : " (none raises the first)") +
                       ", the host thread's total";
    add_cost_rows(table, name, drag(zarlo, kind), kind, 1.20);
}

void add_same_thread_rows(Table& table, SaoriModule& zarlo, const Desktop& desktop) {
    add_lined_up_row(table, zarlo, desktop);
    followed = {desktop.first, desktop.second};
    for (MoveKind kind : {KeepsStacking, Raises})
        add_host_call_rows(table,
                           std::string("host's SetWindowPos, same thread, ") + move_name(kind),
                           same_thread_host_calls(zarlo, kind), kind);
    add_drag_rows(table, "same thread", zarlo);
}

void add_remote_rows(Table& table, SaoriModule& zarlo, const Desktop& desktop) {
    remote.ready = CreateEventA(NULL, TRUE, FALSE, NULL);
    followed.first = desktop.first;
    HANDLE thread = CreateThread(NULL, 0, remote_thread, NULL, 0, &remote.thread_id);
    if (!thread || WaitForSingleObject(remote.ready, 5000) != WAIT_OBJECT_0 || !remote.second)
        fail("the second window's thread did not start");
    followed.second = remote.second;
    watcher.armed = CreateEventA(NULL, FALSE, FALSE, NULL);
    HANDLE watching = CreateThread(NULL, 0, watcher_thread, NULL, 0, NULL);
    if (!watcher.armed || !watching) fail("the watching thread did not start");

    for (MoveKind kind : {KeepsStacking, Raises}) {
        RemoteFigures figures = other_thread_moves(zarlo, kind);
        add_other_thread_rows(table, figures, kind);
        add_host_call_rows(table,
                           std::string("host's SetWindowPos, other thread, ") + move_name(kind),
                           figures.host_calls, kind);
    }
    add_drag_rows(table, "other thread", zarlo);

    handle_waiting_messages();
    InterlockedExchange(&watcher.quitting, 1);
    SetEvent(watcher.armed);
    WaitForSingleObject(watching, 5000);
    CloseHandle(watching);
    CloseHandle(watcher.armed);
    PostThreadMessageA(remote.thread_id, WM_QUIT, 0, 0);
    WaitForSingleObject(thread, 5000);
    CloseHandle(thread);
    CloseHandle(remote.ready);
}

}  // namespace

void add_follow_rows(Table& table, SaoriModule& zarlo, HMODULE floor_library,
                     const Desktop& desktop) {
    install_least_follower = (BOOL(__cdecl*)(DWORD, HWND, HWND, BOOL))(void*)GetProcAddress(
        floor_library, "install_least_follower");
    remove_least_follower =
        (BOOL(__cdecl*)(void))(void*)GetProcAddress(floor_library, "remove_least_follower");
    if (!install_least_follower || !remove_least_follower) fail("floor.dll lacks its follower");
    add_same_thread_rows(table, zarlo, desktop);
    add_remote_rows(table, zarlo, desktop);
}
