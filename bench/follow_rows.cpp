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

// Seconds from the move of the first window until the second window's left
// edge matches, polled without pause; give_up_after when it never does. The
// move comes at a random moment within the timer's period, as a user's would.
double time_until_followed(int index, uint32_t* random_state) {
    spin_for((next_random(random_state) % 16000) * 1e-6);
    int left = left_edge(index);
    double start = now_seconds();
    move_first(remote.first, left);
    while (left_of(remote.second) != left) {
        if (now_seconds() - start > give_up_after) return give_up_after;
    }
    return now_seconds() - start;
}

void add_other_thread_row(Table& table, const SaoriModule& zarlo, const Desktop& desktop) {
    remote.first = desktop.first;
    remote.ready = CreateEventA(NULL, TRUE, FALSE, NULL);
    HANDLE thread = CreateThread(NULL, 0, remote_thread, NULL, 0, &remote.thread_id);
    if (!thread || WaitForSingleObject(remote.ready, 5000) != WAIT_OBJECT_0 || !remote.second)
        fail("the second window's thread did not start");
    if (send_request(zarlo, hwnd_request(remote.first, remote.second)) != no_content)
        fail("zarlo.dll did not bind the pair");

    const int rounds = 9;
    const int moves_per_round = 10;
    int index = 0;
    uint32_t random_state = 5;
    int zarlo_misses = 0;
    int timer_misses = 0;
    auto zarlo_round = [&] {
        if (send_request(zarlo, command_request("zarlo")) != no_content)
            fail("zarlo.dll did not switch following on");
        std::vector<double> latencies;
        for (int i = 0; i < moves_per_round; i++) {
            latencies.push_back(time_until_followed(index++, &random_state));
            zarlo_misses += latencies.back() >= give_up_after;
        }
        if (send_request(zarlo, command_request("unzarlo")) != no_content)
            fail("zarlo.dll did not switch following off");
        return median(latencies);
    };
    auto timer_round = [&] {
        InterlockedExchange(&remote.timer_following, 1);
        std::vector<double> latencies;
        for (int i = 0; i < moves_per_round; i++) {
            latencies.push_back(time_until_followed(index++, &random_state));
            timer_misses += latencies.back() >= give_up_after;
        }
        InterlockedExchange(&remote.timer_following, 0);
        return median(latencies);
    };
    PairFigures figures = measure_alternately(rounds, zarlo_round, timer_round);

    pump_messages();
    if (!zarlo.unload()) fail("zarlo.dll did not remove its hook");
    PostThreadMessageA(remote.thread_id, WM_QUIT, 0, 0);
    WaitForSingleObject(thread, 5000);
    CloseHandle(thread);
    CloseHandle(remote.ready);

    std::string zarlo_cell = format_time(figures.zarlo);
    if (zarlo_misses) zarlo_cell += printf_text(" (%d never followed)", zarlo_misses);
    std::string timer_cell = format_time(figures.baseline) + " (16 ms timer)";
    if (timer_misses) timer_cell += printf_text(" (%d never followed)", timer_misses);
    table.push_back({"follow, other thread: until the left edge matches", zarlo_cell, timer_cell,
                     format_ratio(figures.zarlo / figures.baseline), "median < 1 ms",
                     figures.zarlo < 1e-3 && zarlo_misses == 0 ? Met : Missed});
}

}  // namespace

void add_follow_rows(Table& table, const SaoriModule& zarlo, const Desktop& desktop) {
    add_same_thread_row(table, zarlo, desktop);
    add_other_thread_row(table, zarlo, desktop);
}
