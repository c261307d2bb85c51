// Whether, and how soon, the pair is lined up after the host moves the first
// window: with the second window on the same thread, and on a thread of its
// own, where a script's 16 ms timer polling both windows is the alternative.
#include "bench/bench.h"

namespace {

// A left edge for move number `index`, always away from the one before.
int left_edge(int index) {
    return 100 + (index % 2) * 300 + index % 50;
}

void move_first(HWND first, int left) {
    RECT rect;
    GetWindowRect(first, &rect);
    SetWindowPos(first, NULL, left, rect.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int left_of(HWND window) {
    RECT rect;
    GetWindowRect(window, &rect);
    return rect.left;
}

void add_same_thread_row(Table& table, const SaoriModule& zarlo, const Desktop& desktop) {
    if (send_request(zarlo, hwnd_request(desktop.first, desktop.second)) != no_content ||
        send_request(zarlo, command_request("zarlo")) != no_content)
        fail("zarlo.dll did not bind and follow the pair");
    const int moves = 1000;
    int lined_up = 0;
    for (int i = 0; i < moves; i++) {
        move_first(desktop.first, left_edge(i));
        lined_up += left_of(desktop.second) == left_edge(i) &&
                    GetWindow(desktop.second, GW_HWNDNEXT) == desktop.first;
    }
    pump_messages();
    if (!zarlo.unload()) fail("zarlo.dll did not remove its hook");
    table.push_back({"follow, same thread: lined up when SetWindowPos returns",
                     printf_text("%.1f%% of %d", 100.0 * lined_up / moves, moves), "", "",
                     "100% of 1,000 moves", lined_up == moves ? Met : Missed});
}

// ---- The second window on a thread of its own ----

// The other thread's window, and whether its timer follows the first window
// as a script's 16 ms timer would.
struct Remote {
    HWND first;
    HWND second;
    HANDLE ready;
    DWORD thread_id;
    volatile LONG timer_following;
};

Remote remote;

const UINT_PTR follow_timer = 1;

LRESULT CALLBACK remote_window_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_TIMER && wParam == follow_timer && remote.timer_following) {
        RECT first_rect;
        RECT second_rect;
        if (GetWindowRect(remote.first, &first_rect) && GetWindowRect(window, &second_rect) &&
            first_rect.left != second_rect.left)
            SetWindowPos(window, NULL, first_rect.left, second_rect.top, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

DWORD WINAPI remote_thread(LPVOID) {
    WNDCLASSA description = {};
    description.lpfnWndProc = remote_window_proc;
    description.hInstance = GetModuleHandleA(NULL);
    description.lpszClassName = "zarlo_bench_remote";
    RegisterClassA(&description);
    remote.second = CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, "zarlo_bench_remote", "",
                                    WS_POPUP | WS_VISIBLE, 700, 500, 200, 100, NULL, NULL,
                                    GetModuleHandleA(NULL), NULL);
    if (remote.second) SetTimer(remote.second, follow_timer, 16, NULL);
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
        while (left_of(remote.second) != watcher.wanted) {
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
Move move_and_wait(int index, uint32_t* random_state) {
    spin_for((next_random(random_state) % 16000) * 1e-6);
    int left = left_edge(index);
    InterlockedExchange(&watcher.wanted, left);
    InterlockedExchange(&watcher.matched, 0);
    SetEvent(watcher.armed);
    double start = now_seconds();
    move_first(remote.first, left);
    double returned = now_seconds();
    while (!watcher.matched) {
    }
    double seconds = watcher.matched_at - start;
    return {seconds < give_up_after ? seconds : give_up_after, returned - start};
}

// The least that a hook can do to follow: on the first window's change, read
// both rectangles and move the second window, asynchronously; no restacking.
HHOOK least_follower;

LRESULT CALLBACK least_follower_proc(int code, WPARAM wParam, LPARAM lParam) {
    const CWPRETSTRUCT* handled = (const CWPRETSTRUCT*)lParam;
    if (code >= 0 && handled->message == WM_WINDOWPOSCHANGED && handled->hwnd == remote.first) {
        RECT first_rect;
        RECT second_rect;
        GetWindowRect(remote.first, &first_rect);
        GetWindowRect(remote.second, &second_rect);
        SetWindowPos(remote.second, NULL, first_rect.left, second_rect.top, 0, 0,
                     SWP_ASYNCWINDOWPOS | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOSIZE);
    }
    return CallNextHookEx(least_follower, code, wParam, lParam);
}

// One way of following, switched on for a round of moves and off after it.
struct Follower {
    const char* name;  // null for zarlo
    void (*start)(const SaoriModule& zarlo);
    void (*stop)(const SaoriModule& zarlo);
    std::vector<double> round_medians;
    std::vector<double> host_calls;
    int misses;
};

void start_zarlo(const SaoriModule& zarlo) {
    if (send_request(zarlo, hwnd_request(remote.first, remote.second)) != no_content ||
        send_request(zarlo, command_request("zarlo")) != no_content)
        fail("zarlo.dll did not bind and follow the pair");
    pump_messages();
}

void stop_zarlo(const SaoriModule& zarlo) {
    if (!zarlo.unload()) fail("zarlo.dll did not remove its hook");
}

void start_least(const SaoriModule&) {
    least_follower = SetWindowsHookExA(WH_CALLWNDPROCRET, least_follower_proc, NULL,
                                       GetCurrentThreadId());
    if (!least_follower) fail("cannot hook the benchmark's thread");
}

void stop_least(const SaoriModule&) {
    UnhookWindowsHookEx(least_follower);
}

void start_timer(const SaoriModule&) {
    InterlockedExchange(&remote.timer_following, 1);
}

void stop_timer(const SaoriModule&) {
    InterlockedExchange(&remote.timer_following, 0);
}

std::string latency_cell(const Follower& follower) {
    std::string cell = format_time(median(follower.round_medians));
    if (follower.name) cell += std::string(" (") + follower.name + ")";
    if (follower.misses) cell += printf_text(", %d never followed", follower.misses);
    return cell;
}

// The per-round ratios of `follower` to zarlo's follower.
double median_ratio(const Follower& zarlo, const Follower& other) {
    std::vector<double> ratios;
    for (size_t i = 0; i < zarlo.round_medians.size(); i++)
        ratios.push_back(zarlo.round_medians[i] / other.round_medians[i]);
    return median(ratios);
}

void add_other_thread_row(Table& table, const SaoriModule& zarlo, const Desktop& desktop) {
    remote.first = desktop.first;
    remote.ready = CreateEventA(NULL, TRUE, FALSE, NULL);
    HANDLE thread = CreateThread(NULL, 0, remote_thread, NULL, 0, &remote.thread_id);
    if (!thread || WaitForSingleObject(remote.ready, 5000) != WAIT_OBJECT_0 || !remote.second)
        fail("the second window's thread did not start");
    watcher.armed = CreateEventA(NULL, FALSE, FALSE, NULL);
    HANDLE watching = CreateThread(NULL, 0, watcher_thread, NULL, 0, NULL);
    if (!watcher.armed || !watching) fail("the watching thread did not start");

    // Each round has every follower take its moves, the first of them
    // changing from round to round.
    Follower followers[] = {
        {NULL, start_zarlo, stop_zarlo, {}, {}, 0},
        {"a hook that only moves the second", start_least, stop_least, {}, {}, 0},
        {"16 ms timer", start_timer, stop_timer, {}, {}, 0},
    };
    const int follower_count = 3;
    const int rounds = 9;
    const int moves_per_round = 10;
    int index = 0;
    uint32_t random_state = 5;
    for (int round = 0; round < rounds; round++) {
        for (int turn = 0; turn < follower_count; turn++) {
            Follower& follower = followers[(round + turn) % follower_count];
            follower.start(zarlo);
            std::vector<double> latencies;
            for (int i = 0; i < moves_per_round; i++) {
                Move move = move_and_wait(index++, &random_state);
                latencies.push_back(move.until_matched);
                follower.host_calls.push_back(move.host_call);
                follower.misses += move.until_matched >= give_up_after;
            }
            follower.stop(zarlo);
            follower.round_medians.push_back(median(latencies));
        }
    }

    pump_messages();
    InterlockedExchange(&watcher.quitting, 1);
    SetEvent(watcher.armed);
    WaitForSingleObject(watching, 5000);
    CloseHandle(watching);
    CloseHandle(watcher.armed);
    PostThreadMessageA(remote.thread_id, WM_QUIT, 0, 0);
    WaitForSingleObject(thread, 5000);
    CloseHandle(thread);
    CloseHandle(remote.ready);

    const Follower& by_zarlo = followers[0];
    const Follower& by_hook = followers[1];
    const Follower& by_timer = followers[2];
    double zarlo_median = median(by_zarlo.round_medians);
    table.push_back({"follow, other thread: until the left edge matches", latency_cell(by_zarlo),
                     latency_cell(by_timer), format_ratio(median_ratio(by_zarlo, by_timer)),
                     "median < 1 ms", zarlo_median < 1e-3 && by_zarlo.misses == 0 ? Met : Missed});
    table.push_back({"follow, other thread: against the least hook that follows",
                     latency_cell(by_zarlo), latency_cell(by_hook),
                     format_ratio(median_ratio(by_zarlo, by_hook)), "", Informative});
    table.push_back({"follow, other thread: the host's SetWindowPos itself", 
                     format_time(median(by_zarlo.host_calls)) + " (zarlo following)",
                     format_time(median(by_timer.host_calls)) + " (no hook)",
                     format_ratio(median(by_zarlo.host_calls) / median(by_timer.host_calls)), "",
                     Informative});
}

}  // namespace

void add_follow_rows(Table& table, const SaoriModule& zarlo, const Desktop& desktop) {
    add_same_thread_row(table, zarlo, desktop);
    add_other_thread_row(table, zarlo, desktop);
}
