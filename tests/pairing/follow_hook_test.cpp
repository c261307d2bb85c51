// The follow hook on the simulated desktop: what each handled message makes
// it do, re-entry through its own moves included.
#include "tests/support/sim_fixture.h"

#include <ctype.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr LRESULT kChainResult = 0x5eed;

// The host moves a window; the hook reacts inside this call.
void move_to(HWND window, int left, int top) {
    SetWindowPos(window, HWND_TOP, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

class FollowHookTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        sim_set_chain_result(kChainResult);
        open_two_windows();
    }

    void host_moves(HWND window, int x, int y) {
        move_to(window, x, y);
    }

    void host_resizes(HWND window, int width, int height) {
        SetWindowPos(window, HWND_TOP, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
    }

    void host_raises(HWND window) {
        SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    }

    // Window moves that the module made, the host's own first call excluded.
    size_t module_moves() {
        size_t moves = sim_count_calls(SimSetWindowPos);
        return moves == 0 ? 0 : moves - 1;
    }

    // The system calls logged after the host's own first call, passing the
    // call on excepted: what the hook did of its own.
    size_t hook_system_calls() {
        size_t calls = 0;
        for (size_t i = 1; i < sim_call_count(); i++)
            calls += sim_call(i)->kind != SimCallNextHookEx;
        return calls;
    }

    // A fresh desktop for the next row of a table, its second window on
    // `second_thread`.
    void start_over(DWORD second_thread) {
        TearDown();
        SimTest::SetUp();
        sim_set_chain_result(kChainResult);
        open_two_windows(second_thread);
    }

    LRESULT call_hook(int code, UINT message, HWND window) {
        CWPRETSTRUCT handled = {};
        handled.message = message;
        handled.hwnd = window;
        return follow_hook_proc(code, 0, (LPARAM)&handled);
    }
};

TEST_F(FollowHookTest, AMoveOfTheFirstWindowLinesUpTheSecond) {
    bind_and_follow();
    host_moves(first, 40, 330);
    EXPECT_EQ(sim_window_rect(second).left, 40);
    EXPECT_EQ(sim_window_rect(second).top, 50) << "the second keeps its top";
    EXPECT_EQ(sim_window_rect(second).right - sim_window_rect(second).left, 200) << "and its size";
    expect_lined_up();
    // The move carries the asynchronous, non-activating flags: 0x4015. The
    // first SetWindowPos logged is the host's own.
    const SimCall* move = nullptr;
    for (size_t i = 0; i < sim_call_count() && !move; i++)
        if (sim_call(i)->kind == SimSetWindowPos && sim_call(i)->window == second) move = sim_call(i);
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(move->window, second);
    EXPECT_EQ(move->insert_after, nullptr);
    EXPECT_EQ(move->x, 40);
    EXPECT_EQ(move->y, 50);
    EXPECT_EQ(move->flags, 0x4015u);
}

TEST_F(FollowHookTest, AMoveOfTheSecondWindowLinesUpTheFirst) {
    bind_and_follow();
    host_moves(second, 700, 20);
    EXPECT_EQ(sim_window_rect(first).left, 700);
    EXPECT_EQ(sim_window_rect(first).top, 200) << "the first keeps its top";
    expect_lined_up();
}

TEST_F(FollowHookTest, AChangeOfSizeAloneLinesThePairUp) {
    bind_and_follow();
    // Put the second elsewhere without the hook seeing it, then resize the first.
    window_pair.following = 0;
    host_moves(second, 900, 50);
    window_pair.following = 1;
    host_resizes(first, 10, 10);
    EXPECT_EQ(sim_window_rect(second).left, sim_window_rect(first).left);
}

TEST_F(FollowHookTest, RaisingTheFirstWindowPutsItBackBehindTheSecond) {
    bind_and_follow();
    expect_lined_up();
    sim_create_window(kOtherThread, 0, 0, 50, 50);  // on top of both
    host_raises(first);
    expect_lined_up();
    bool found = false;
    for (size_t i = 0; i < sim_call_count(); i++) {
        const SimCall* call = sim_call(i);
        if (call->kind == SimSetWindowPos && call->window == first && call->insert_after == second) {
            EXPECT_EQ(call->flags, 0x4013u);
            EXPECT_EQ(call->x, 0);
            EXPECT_EQ(call->cx, 0);
            found = true;
        }
    }
    EXPECT_TRUE(found) << "restacked with insert-after the second window";
}

TEST_F(FollowHookTest, RestackingAfterAThirdWindowCameBetween) {
    bind_and_follow();
    HWND third = sim_create_window(kHostThread, 0, 0, 50, 50);
    // The third window goes directly behind the second, between the two.
    SetWindowPos(third, second, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ASSERT_EQ(sim_window_behind(second), third);
    host_moves(second, 321, 50);
    expect_lined_up();
}

TEST_F(FollowHookTest, FollowingOffMovesNothingAndStillPassesOn) {
    ASSERT_EQ(send_request(hwnd_request(first, second)).text, kNoContent);
    sim_clear_log();
    host_moves(first, 1, 1);
    host_moves(second, 2, 2);
    EXPECT_EQ(sim_count_calls(SimSetWindowPos), 2u) << "only the host's own moves";
    EXPECT_EQ(sim_count_calls(SimCallNextHookEx), 2u);
    EXPECT_EQ(sim_window_rect(second).left, 2);

    ASSERT_EQ(send_request(command_request("zarlo")).text, kNoContent);
    ASSERT_EQ(send_request(command_request("unzarlo")).text, kNoContent);
    sim_clear_log();
    host_moves(first, 400, 1);
    EXPECT_EQ(module_moves(), 0u);
    EXPECT_EQ(sim_window_rect(second).left, 1);
    EXPECT_EQ(call_hook(HC_ACTION, WM_WINDOWPOSCHANGED, first), kChainResult);
}

TEST_F(FollowHookTest, ZarloAgainLinesUpAtOnce) {
    bind_and_follow();
    ASSERT_EQ(send_request(command_request("unzarlo")).text, kNoContent);
    host_moves(first, 5, 5);
    EXPECT_EQ(sim_window_rect(second).left, 100);
    ASSERT_EQ(send_request(command_request("zarlo")).text, kNoContent);
    EXPECT_EQ(sim_window_rect(second).left, 5);
    expect_lined_up();
}

TEST_F(FollowHookTest, ANegativeCodeIsPassedOnWithoutLookingAtTheMessage) {
    bind_and_follow();
    // lParam is not a message at all: reading it would fault under ASan.
    EXPECT_EQ(follow_hook_proc(-1, 7, (LPARAM)0x1), kChainResult);
    EXPECT_EQ(sim_count_calls(SimGetWindowRect), 0u);
    ASSERT_EQ(sim_call_count(), 1u);
    EXPECT_EQ(sim_call(0)->kind, SimCallNextHookEx);
    EXPECT_EQ(sim_call(0)->hook, window_pair.hook);
    EXPECT_EQ(sim_call(0)->code, -1);
}

TEST_F(FollowHookTest, OtherMessagesOnlyPassOn) {
    bind_and_follow();
    for (UINT message : {WM_NULL, 0x0046u /* changing, not changed */, 0x0005u, 0x8047u}) {
        sim_clear_log();
        EXPECT_EQ(call_hook(HC_ACTION, message, first), kChainResult);
        ASSERT_EQ(sim_call_count(), 1u) << message;
        EXPECT_EQ(sim_call(0)->kind, SimCallNextHookEx);
    }
}

TEST_F(FollowHookTest, AWindowOfNeitherFieldChangesNothing) {
    bind_and_follow();
    HWND stranger = sim_create_window(kHostThread, 0, 0, 10, 10);
    sim_clear_log();
    host_moves(stranger, 77, 77);
    EXPECT_EQ(module_moves(), 0u);
    EXPECT_EQ(sim_count_calls(SimGetWindowRect), 0u);
    EXPECT_EQ(sim_window_rect(second).left, 100);
}

TEST_F(FollowHookTest, ASecondWindowOfZeroMovesNothing) {
    ASSERT_EQ(send_request(hwnd_request(first, NULL)).text, kNoContent);
    ASSERT_EQ(send_request(command_request("zarlo")).text, kNoContent);
    sim_clear_log();
    // A value of the host's own, which a failed call of the hook's would overwrite.
    const DWORD hosts_last_error = 0xE0005EED;
    SetLastError(hosts_last_error);
    host_moves(first, 9, 9);
    ASSERT_EQ(sim_call(0)->kind, SimSetWindowPos) << "the host's own move";
    EXPECT_EQ(hook_system_calls(), 0u) << "not even a rectangle is read";
    EXPECT_EQ(sim_count_calls(SimCallNextHookEx), 1u);
    EXPECT_EQ(GetLastError(), hosts_last_error);
    EXPECT_EQ(sim_window_rect(first).left, 9);
}

// A pair whose two windows are one window has nothing to line up, and the
// window cannot go behind itself: the hook passes every change on and calls
// nothing else. Every move is reported as a change here, so a call of the
// hook's own would come back to it.
TEST_F(FollowHookTest, APairOfOneWindowStaysWhereTheHostPutsIt) {
    const struct {
        const char* name;
        std::string (*request)(HWND window);
    } binds[] = {
        {"hwnd", [](HWND window) { return hwnd_request(window, window); }},
        {"hwnds", [](HWND window) {
             std::string list = handle_text(window) + "\x01" + handle_text(window);
             return execute_text({{"Argument0", "hwnds"}, {"Argument1", list}});
         }},
    };
    const struct {
        const char* name;
        void (*change)(HWND window);
        RECT placed;  // where the window is afterwards
    } changes[] = {
        {"moved", [](HWND window) { move_to(window, 60, 70); }, {60, 70, 360, 220}},
        {"resized", [](HWND window) {
             SetWindowPos(window, HWND_TOP, 0, 0, 40, 30, SWP_NOMOVE | SWP_NOZORDER);
         }, {60, 70, 100, 100}},
        {"raised", [](HWND window) {
             SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
         }, {60, 70, 100, 100}},
    };
    for (const auto& bind : binds) {
        SCOPED_TRACE(bind.name);
        start_over(kHostThread);
        sim_report_every_move(1);
        ASSERT_EQ(send_request(bind.request(first)).text, kNoContent);
        ASSERT_EQ(window_pair.second_window, first);
        sim_clear_log();
        ASSERT_EQ(send_request(command_request("zarlo")).text, kNoContent);
        EXPECT_EQ(sim_count_calls(SimSetWindowPos), 1u) << "only the line-up of the command itself";
        EXPECT_EQ(sim_deepest_delivery(), 1u) << "the hook re-entered itself";
        EXPECT_EQ(sim_window_rect(first).left, 100);
        for (const auto& change : changes) {
            SCOPED_TRACE(change.name);
            sim_create_window(kHostThread, 0, 0, 50, 50);  // in front, so raising is a change
            sim_clear_log();
            size_t deliveries_before = sim_hook_deliveries();
            change.change(first);
            EXPECT_EQ(sim_hook_deliveries() - deliveries_before, 1u) << "only the host's change";
            EXPECT_EQ(hook_system_calls(), 0u);
            EXPECT_EQ(sim_count_calls(SimCallNextHookEx), 1u) << "passed on";
            EXPECT_EQ(sim_count_calls(SimSetWindowPos), 1u);
            RECT placed = sim_window_rect(first);
            EXPECT_EQ(placed.left, change.placed.left);
            EXPECT_EQ(placed.top, change.placed.top);
            EXPECT_EQ(placed.right, change.placed.right);
            EXPECT_EQ(placed.bottom, change.placed.bottom);
        }
        EXPECT_EQ(sim_z_index(first), 0) << "raised to the front and left there";
    }
}

TEST_F(FollowHookTest, ReentryThroughItsOwnMovesEndsWithThePairLinedUp) {
    bind_and_follow();
    sim_clear_log();
    size_t deliveries_before = sim_hook_deliveries();
    host_moves(first, 250, 300);
    expect_lined_up();
    // The host's move, then the second's move and the first's restack, each
    // delivered while the outer call runs; moves that change nothing send
    // nothing, so it settles.
    EXPECT_GT(sim_hook_deliveries() - deliveries_before, 1u) << "the hook was re-entered";
    EXPECT_LT(module_moves(), 10u);
    EXPECT_EQ(window_pair.following, 1) << "the hook writes nothing";
    EXPECT_EQ(window_pair.first_window, first);
    EXPECT_EQ(window_pair.second_window, second);
}

TEST_F(FollowHookTest, ASecondWindowOfAnotherThreadFollowsButIsNotFollowed) {
    start_over(kOtherThread);
    bind_and_follow();
    host_moves(first, 15, 15);
    EXPECT_EQ(sim_window_rect(second).left, 15);
    sim_clear_log();
    host_moves(second, 600, 50);
    EXPECT_EQ(module_moves(), 0u) << "the second's thread is not hooked";
    EXPECT_EQ(sim_window_rect(first).left, 15);
}

TEST_F(FollowHookTest, AnUnreadableRectangleSkipsTheMoveAndPassesOn) {
    bind_and_follow();
    sim_destroy_window(first);
    sim_clear_log();
    host_moves(second, 500, 500);
    EXPECT_EQ(module_moves(), 0u);
    EXPECT_EQ(sim_count_calls(SimCallNextHookEx), 1u);
    EXPECT_EQ(call_hook(HC_ACTION, WM_WINDOWPOSCHANGED, second), kChainResult);
}

// ---- Calls left out where their effect is already in place ----

// What the module called after one change of the host's.
struct ModuleCalls {
    size_t moves;     // of a window of the pair to the other's left edge
    size_t restacks;  // of the first window behind the second
    size_t raises;    // of the second window to the top, for the same order under Wine
};

ModuleCalls module_calls(HWND first, HWND second) {
    ModuleCalls calls = {0, 0, 0};
    // Entry 0 onwards; the host's own SetWindowPos is told apart by its flags.
    for (size_t i = 0; i < sim_call_count(); i++) {
        const SimCall* call = sim_call(i);
        if (call->kind != SimSetWindowPos) continue;
        if (call->flags == 0x4015u && (call->window == first || call->window == second))
            calls.moves++;
        if (call->flags == 0x4013u && call->window == first && call->insert_after == second)
            calls.restacks++;
        if (call->flags == 0x4013u && call->window == second && call->insert_after == HWND_TOP)
            calls.raises++;
    }
    return calls;
}

// One change of the host's to a followed pair that stands lined up, and the
// calls it must take.
struct HookCase {
    const char* name;
    DWORD second_thread;
    bool third_between;  // a third window directly behind the second first
    void (*change)(HWND first, HWND second);
    ModuleCalls expected;
};

void keep_left_move_down(HWND window) {
    RECT rect = sim_window_rect(window);
    move_to(window, rect.left, rect.top + 30);
}

const HookCase hook_cases[] = {
    // Same thread: a move lines the other up; its own change comes back to
    // the hook, which finds everything in place and calls nothing more.
    {"first moved", kHostThread, false, [](HWND first, HWND) { move_to(first, 40, 330); },
     {1, 0, 0}},
    {"second moved", kHostThread, false, [](HWND, HWND second) { move_to(second, 700, 20); },
     {1, 0, 0}},
    {"first resized, left edges equal", kHostThread, false,
     [](HWND first, HWND) { SetWindowPos(first, HWND_TOP, 0, 0, 10, 10, SWP_NOMOVE | SWP_NOZORDER); },
     {0, 0, 0}},
    // The stacking is not in place: the restack must come. A first window
    // raised to the top with the second directly behind it is put behind by
    // raising the second, which gives the same order.
    {"first raised", kHostThread, false,
     [](HWND first, HWND) { SetWindowPos(first, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); },
     {0, 0, 1}},
    // The first below the second with a third window between: under Wine
    // the first is raised, and then the second.
    {"second moved, a third window between", kHostThread, true,
     [](HWND, HWND second) { move_to(second, 321, 50); }, {1, 0, 1}},
    {"second moved down to the left edge the first has, a third window between", kHostThread, true,
     [](HWND, HWND second) { keep_left_move_down(second); }, {0, 0, 1}},
    {"first raised, a third window between", kHostThread, true,
     [](HWND first, HWND) { SetWindowPos(first, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); },
     {0, 0, 1}},
    // Another thread's rectangle may be stale, so its move is always made.
    {"first moved, second of another thread", kOtherThread, false,
     [](HWND first, HWND) { move_to(first, 15, 15); }, {1, 0, 0}},
    {"first moved down, left edges equal, second of another thread", kOtherThread, false,
     [](HWND first, HWND) { keep_left_move_down(first); }, {1, 0, 0}},
    // The raise is the second's own change, handled on its thread, which is
    // not hooked: nothing comes back.
    {"first raised, second of another thread", kOtherThread, false,
     [](HWND first, HWND) { SetWindowPos(first, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); },
     {1, 0, 1}},
};

TEST_F(FollowHookTest, CallsWhoseEffectIsInPlaceAreLeftOutAndNoOthers) {
    for (const HookCase& row : hook_cases) {
        SCOPED_TRACE(row.name);
        start_over(row.second_thread);
        sim_under_wine = 1;
        bind_and_follow();
        expect_lined_up();
        if (row.third_between) {
            HWND third = sim_create_window(kHostThread, 0, 0, 50, 50);
            window_pair.following = 0;
            SetWindowPos(third, second, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
            window_pair.following = 1;
            ASSERT_EQ(sim_window_behind(second), third);
        }
        sim_clear_log();
        row.change(first, second);
        ModuleCalls calls = module_calls(first, second);
        EXPECT_EQ(calls.moves, row.expected.moves);
        EXPECT_EQ(calls.restacks, row.expected.restacks);
        EXPECT_EQ(calls.raises, row.expected.raises);
        EXPECT_EQ(sim_window_rect(first).left, sim_window_rect(second).left);
        // The second of another thread does not tell the hook of its own
        // changes, so the first stays where the host put it in front.
        if (row.second_thread == kHostThread || row.expected.restacks || row.expected.raises)
            expect_lined_up();
    }
}

// The first window goes from L0 to L1 and back before the second's thread
// has handled the move posted for L1: the second's rectangle still reads L0,
// and only the move posted for L0 brings it back once both are handled.
TEST_F(FollowHookTest, AnotherThreadsWindowGetsEveryMoveWhileOneIsStillWaiting) {
    start_over(kOtherThread);
    sim_post_async_moves(1);
    bind_and_follow();
    const int start = sim_window_rect(first).left;
    ASSERT_EQ(sim_window_rect(second).left, start);

    move_to(first, start + 200, 200);
    ASSERT_EQ(sim_posted_moves(kOtherThread), 1u);
    move_to(first, start, 200);
    EXPECT_EQ(sim_window_rect(second).left, start) << "the first move is still waiting";
    EXPECT_EQ(sim_posted_moves(kOtherThread), 2u) << "the equal, stale reading is not trusted";

    sim_handle_posted_moves(kOtherThread);
    EXPECT_EQ(sim_window_rect(second).left, start);
    expect_lined_up();
}

// A system may deliver WM_WINDOWPOSCHANGED for a SetWindowPos that changed
// nothing; the hook's own calls must then still come to an end.
TEST_F(FollowHookTest, NestedCallsSettleWhenEveryMoveIsReportedAsAChange) {
    for (DWORD second_thread : {kHostThread, kOtherThread}) {
        SCOPED_TRACE(second_thread);
        start_over(second_thread);
        sim_report_every_move(1);
        HWND third = sim_create_window(kHostThread, 0, 0, 50, 50);
        bind_and_follow();
        move_to(first, 40, 330);
        move_to(second, 70, 20);
        move_to(first, 70, 40);  // to where it already is
        SetWindowPos(first, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        SetWindowPos(third, second, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        // Only the first's changes are followed when the second is of
        // another thread; the last change is the first's, for both.
        move_to(first, 90, 40);
        EXPECT_LE(sim_deepest_delivery(), 3u) << "the hook re-entered itself without end";
        expect_lined_up();
    }
}

// "zarlo" with the first window in front of the second, or a third window
// between them, and their left edges apart: the line-up's change comes back
// to the hook with following already on, which puts the first behind.
TEST_F(FollowHookTest, ZarloPutsAFirstWindowInFrontBackBehindTheSecond) {
    for (bool third_between : {false, true}) {
        SCOPED_TRACE(third_between ? "a third window between" : "the first in front");
        start_over(kHostThread);
        if (third_between) {
            HWND third = sim_create_window(kHostThread, 0, 0, 50, 50);
            SetWindowPos(third, second, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        } else {
            SetWindowPos(first, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        }
        ASSERT_NE(sim_window_behind(second), first);
        ASSERT_NE(sim_window_rect(first).left, sim_window_rect(second).left);
        ASSERT_EQ(send_request(hwnd_request(first, second)).text, kNoContent);
        ASSERT_EQ(send_request(command_request("zarlo")).text, kNoContent);
        expect_lined_up();
    }
}

// ---- The order a restack gives ----

constexpr DWORD kThirdThread = 300;

// Windows of one test desktop by letter: F the first, S the second, T and U
// two others, all overlapping the pair. An order is written from the front,
// and after a window: a star where it stays on top, a minus where it is
// hidden, a quote where it is of another thread than the first: "T* S F".
struct Desk {
    HWND first, second, third, fourth;

    HWND by_letter(char letter) const {
        switch (letter) {
            case 'F': return first;
            case 'S': return second;
            case 'T': return third;
            default: return fourth;
        }
    }

    // Stacks the windows named in `order` as written, from the back up, each
    // raised on the screen too, then hides those marked hidden.
    void arrange(const std::string& order) const {
        for (size_t i = order.size(); i-- > 0;) {
            if (!isupper((unsigned char)order[i])) continue;
            bool on_top = i + 1 < order.size() && order[i + 1] == '*';
            HWND window = by_letter(order[i]);
            SetWindowPos(window, on_top ? HWND_TOPMOST : HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
            // Each change's news handled before the next, as a host does
            // between its own changes.
            sim_handle_exposures(sim_window_thread(window));
        }
        for (size_t i = 0; i + 1 < order.size(); i++)
            if (order[i + 1] == '-' || (order[i + 1] == '*' && i + 2 < order.size() && order[i + 2] == '-'))
                sim_show_window(by_letter(order[i]), 0);
    }

    // The order of the windows named in `letters`, as arrange writes it, the
    // thread marks left out.
    std::string order_of(const std::string& letters) const {
        std::vector<std::pair<int, char>> places;
        for (char letter : letters) places.push_back({sim_z_index(by_letter(letter)), letter});
        std::sort(places.begin(), places.end());
        std::string order;
        for (const auto& place : places) {
            if (!order.empty()) order += ' ';
            order += place.second;
            if (sim_stays_on_top(by_letter(place.second))) order += '*';
            if (!sim_is_shown(by_letter(place.second))) order += '-';
        }
        return order;
    }

    // The pairs of shown windows among `letters` that the X server stacks
    // otherwise than the list, "T over S" for each.
    std::string screen_disagreements(const std::string& letters) const {
        std::string wrong;
        for (char back : letters)
            for (char front : letters) {
                HWND b = by_letter(back), f = by_letter(front);
                if (b == f || !sim_is_shown(b) || !sim_is_shown(f)) continue;
                if (sim_z_index(f) < sim_z_index(b) && sim_screen_has_below(f, b))
                    wrong += std::string(wrong.empty() ? "" : ", ") + back + " over " + front;
            }
        return wrong;
    }

    // The windows of another thread than the pair's (T or U marked so) that
    // the X server has over the first: none of the module's to go under.
    std::string others_over_the_first_on_the_screen() const {
        std::string over;
        for (HWND window : {third, fourth})
            if (sim_window_thread(window) == kThirdThread && sim_screen_has_below(first, window))
                over += letter(window);
        return over;
    }

    // The module's restacking calls in the order made: "^S" raises S to the
    // top, "F>S" puts F directly behind S.
    std::string restacks() const {
        std::string calls;
        for (size_t i = 0; i < sim_call_count(); i++) {
            const SimCall* call = sim_call(i);
            if (call->kind != SimSetWindowPos || call->flags != 0x4013u) continue;
            if (!calls.empty()) calls += ' ';
            calls += call->insert_after == HWND_TOP ? std::string("^") + letter(call->window)
                                                    : std::string() + letter(call->window) + ">" +
                                                          letter(call->insert_after);
        }
        return calls;
    }

    char letter(HWND window) const {
        return window == first ? 'F' : window == second ? 'S' : window == third ? 'T' : 'U';
    }
};

// A desktop with the four windows overlapping, the pair's left edges equal,
// the second's window on `second_thread`, T or U on another where `before`
// marks it so.
Desk open_desk(DWORD second_thread, const std::string& before) {
    auto thread_of = [&](char letter) {
        size_t at = before.find(letter);
        return at != std::string::npos && before.find('\'', at) == at + 1 + (before[at + 1] == '*')
                   ? kThirdThread
                   : kHostThread;
    };
    Desk desk;
    desk.fourth = sim_create_window(thread_of('U'), 250, 220, 60, 60);
    desk.third = sim_create_window(thread_of('T'), 150, 180, 60, 60);
    desk.first = sim_create_window(kHostThread, 100, 200, 300, 150);
    desk.second = sim_create_window(second_thread, 100, 160, 200, 100);
    return desk;
}

// One stacking of the pair among other windows, what putting the first
// directly behind the second makes of it, and the calls with which the hook
// reaches that order under Wine (elsewhere it puts the first behind the
// second, where the order is not yet in place). `screen_holds` where the X
// server then shows every overlap as the list has it.
struct OrderCase {
    const char* before;
    DWORD second_thread;
    const char* after;
    const char* calls_under_wine;
    bool screen_holds;
};

const OrderCase order_cases[] = {
    // The first raised to the top of a pair that was in front.
    {"F S T", kHostThread, "S F T", "^S", true},
    {"F S T U", kHostThread, "S F T U", "^S", true},
    // A window above the first, or between the two: raised again above the
    // second, the nearest first.
    {"T F S", kHostThread, "T S F", "^F ^S ^T", true},
    {"F T S", kHostThread, "T S F", "^S ^T", true},
    {"F T U S", kHostThread, "T U S F", "^S ^U ^T", true},
    {"T F U S", kHostThread, "T U S F", "^F ^S ^U ^T", true},
    // The first below the second, a window between.
    {"S T F", kHostThread, "S F T", "^F ^S", true},
    {"T S U F", kHostThread, "T S F U", "^F ^S ^T", true},
    // Hidden windows between, as a balloon not shown yet or hidden again.
    {"F T- S", kHostThread, "T- S F", "^S ^T", true},
    {"F T- U S", kHostThread, "T- U S F", "^S ^U ^T", true},
    {"S T- F", kHostThread, "S F T-", "^F ^S", true},
    // A window that stays on top above a pair that does not: the first is
    // at the top of its own band, where a raise goes. But no raise of a
    // window below a shown one reaches the X server.
    {"T* F S", kHostThread, "T* S F", "^S", false},
    {"T* U F S", kHostThread, "T* U S F", "^F ^S ^U", false},
    {"T*- F S", kHostThread, "T*- S F", "^S", true},
    // Both stay on top.
    {"F* S* T", kHostThread, "S* F* T", "^S", true},
    {"T* F* S*", kHostThread, "T* S* F*", "^F ^S ^T", true},
    {"F* T*- S*", kHostThread, "T*- S* F*", "^S ^T", true},
    // Only the first stays on top, or only the second: their bands differ,
    // and the first is put behind the second.
    {"F* S T", kHostThread, "S F T", "F>S", false},
    {"T* F* S", kHostThread, "T* S F", "F>S", false},
    {"S* T F", kHostThread, "S* F T", "F>S", false},
    {"S* T* F", kHostThread, "S* F* T*", "F>S", false},
    // A window of another thread above the second is not the hook's to move.
    {"F T' S", kHostThread, "T S F", "F>S", false},
    {"T' F S", kHostThread, "T S F", "F>S", false},
    // Already in place: no call at all.
    {"S F T", kHostThread, "S F T", "", true},
    {"S* F T", kHostThread, "S* F T", "", true},
    {"T* S* F* U", kHostThread, "T* S* F* U", "", true},
    // The second of another thread: its raise is posted to that thread and
    // carried out when it handles its messages. Where windows stand above
    // it, the first is put behind it at once, and the second, once raised,
    // goes back behind the window directly above it: the list ends right,
    // but a shown window above the second is then below it on the screen.
    {"F S T", kOtherThread, "S F T", "^S", true},
    {"T* F S", kOtherThread, "T* S F", "^S", false},
    {"F* S* T", kOtherThread, "S* F* T", "^S", true},
    {"T F S", kOtherThread, "T S F", "^F F>S ^S S>T", false},
    // Only hidden windows between: they go above the first, and the one move
    // of the second behind the nearest is a raise on the X server.
    {"F T- S", kOtherThread, "T- S F", "^T S>T", true},
    {"F T- U- S", kOtherThread, "T- U- S F", "^U ^T S>U", true},
    {"T- F S", kOtherThread, "T- S F", "^F ^T S>T", true},
    {"S T F", kOtherThread, "S F T", "^F ^S", true},
    {"F* S T", kOtherThread, "S F T", "F>S", false},
};

// The hook's restack, after a change of the first window that left the
// order `before`; every move reported as a change when `report_every_move`;
// under Wine with what the X server shows, and on Windows.
TEST_F(FollowHookTest, TheHookGivesTheOrderOfPuttingTheFirstBehindTheSecond) {
    for (const OrderCase& row : order_cases) {
        for (int under_wine : {1, 0}) {
            for (int report_every_move : {0, 1}) {
                SCOPED_TRACE(std::string(row.before) +
                             (row.second_thread == kOtherThread ? ", second of another thread" : "") +
                             (under_wine ? ", under Wine" : ", on Windows") +
                             (report_every_move ? ", every move reported" : ""));
                const std::string letters = "FSTU";

                // The call itself, made on the order as it stands.
                start_over(row.second_thread);
                Desk desk = open_desk(row.second_thread, row.before);
                desk.arrange(row.before);
                SetWindowPos(desk.first, desk.second, 0, 0, 0, 0, 0x4013u);
                const std::string expected_after = desk.order_of(letters);

                // The hook, told of a change of the first window.
                start_over(row.second_thread);
                desk = open_desk(row.second_thread, row.before);
                sim_under_wine = under_wine;
                sim_model_wine_screen(under_wine);
                desk.arrange(row.before);
                const std::string others_over_the_first = desk.others_over_the_first_on_the_screen();
                ASSERT_EQ(send_request(hwnd_request(desk.first, desk.second)).text, kNoContent);
                window_pair.following = 1;
                sim_post_async_moves(1);
                sim_report_every_move(report_every_move);
                sim_clear_log();
                sim_send_message(desk.first, WM_WINDOWPOSCHANGED);
                sim_handle_posted_moves(row.second_thread);
                EXPECT_EQ(desk.order_of(letters), expected_after) << "after the hook";
                // The news of what the X server now shows, handled: where the
                // screen does not hold, it may move a window in the list too.
                for (DWORD thread : {kHostThread, row.second_thread, kThirdThread}) sim_handle_exposures(thread);
                // The calls hold where the screen does not too: a raise of the
                // first there would put it over a window of another thread.
                const char* expected_calls = under_wine                           ? row.calls_under_wine
                                             : std::string(row.calls_under_wine).empty() ? ""
                                                                                         : "F>S";
                EXPECT_EQ(desk.restacks(), expected_calls);
                EXPECT_EQ(desk.others_over_the_first_on_the_screen(), others_over_the_first)
                    << "the windows of another thread that the X server showed over the first";
                if (under_wine && !row.screen_holds) continue;

                EXPECT_EQ(desk.order_of(letters), expected_after) << "once the news is handled";
                EXPECT_EQ(sim_window_behind(desk.second), desk.first) << "the first directly behind the second";
                if (under_wine && row.screen_holds) {
                    EXPECT_EQ(desk.screen_disagreements(letters), "") << "on the screen";
                }
                EXPECT_LE(sim_deepest_delivery(), 3u) << "the hook re-entered itself without end";
                EXPECT_EQ(sim_window_rect(desk.first).left, sim_window_rect(desk.second).left);
                size_t waits = sim_count_calls(SimMsgWaitForMultipleObjectsEx);
                if (!under_wine) {
                    EXPECT_EQ(waits, 0u) << "no wait for nothing on Windows";
                }
            }
        }
    }
}

// A window of the pair shown again, hidden in `before`: under Wine the X
// server may not have had the raises made while it was hidden, or a raise
// of an activated first may still be held back, so the order is made again
// by raises even where the list is in order, where raises alone can make
// it; on Windows the one call where the order is wrong, none otherwise.
struct ShowCase {
    const char* before;
    char shown;
    DWORD second_thread;
    const char* after;
    const char* calls_under_wine;
    const char* calls_on_windows;
};

const ShowCase show_cases[] = {
    // In order, the host's windows above the pair raised again after it.
    {"S- F T", 'S', kHostThread, "S F T", "^F ^S", ""},
    {"T S- F", 'S', kHostThread, "T S F", "^F ^S ^T", ""},
    {"T U S F-", 'F', kHostThread, "T U S F", "^F ^S ^U ^T", ""},
    {"T- S- F", 'S', kHostThread, "T- S F", "^F ^S ^T", ""},
    {"T* S- F", 'S', kHostThread, "T* S F", "^F ^S", ""},
    {"S*- F* T", 'S', kHostThread, "S* F* T", "^F ^S", ""},
    // Out of order: restacked as after any other change.
    {"F S- T", 'S', kHostThread, "S F T", "^S", "F>S"},
    {"T F S-", 'S', kHostThread, "T S F", "^F ^S ^T", "F>S"},
    // Raises alone cannot make it: a window of another thread above the
    // second, the two of different bands, or the second of another thread.
    // In order, nothing is moved.
    {"T' S- F", 'S', kHostThread, "T S F", "", ""},
    {"S* F- T", 'F', kHostThread, "S* F T", "", ""},
    {"S F- T", 'F', kOtherThread, "S F T", "", ""},
    {"F- T' S", 'F', kHostThread, "T S F", "F>S", "F>S"},
};

TEST_F(FollowHookTest, AWindowOfThePairShownAgainIsRestackedByRaisesUnderWine) {
    for (const ShowCase& row : show_cases) {
        for (int under_wine : {1, 0}) {
            SCOPED_TRACE(std::string(row.before) + ", " + row.shown + " shown" +
                         (row.second_thread == kOtherThread ? ", second of another thread" : "") +
                         (under_wine ? ", under Wine" : ", on Windows"));
            std::string letters;
            for (const char* c = row.before; *c; c++)
                if (isupper((unsigned char)*c)) letters += *c;
            start_over(row.second_thread);
            Desk desk = open_desk(row.second_thread, row.before);
            sim_under_wine = under_wine;
            sim_model_wine_screen(under_wine);
            desk.arrange(row.before);
            ASSERT_EQ(send_request(hwnd_request(desk.first, desk.second)).text, kNoContent);
            window_pair.following = 1;
            sim_post_async_moves(1);
            sim_clear_log();
            sim_show_window(desk.by_letter(row.shown), 1);
            sim_handle_posted_moves(row.second_thread);
            EXPECT_EQ(desk.order_of(letters), row.after);
            EXPECT_EQ(desk.restacks(), under_wine ? row.calls_under_wine : row.calls_on_windows);
            const std::string wine_calls = row.calls_under_wine;
            const bool by_raises = under_wine && !wine_calls.empty() && wine_calls.find('>') == std::string::npos;
            EXPECT_EQ(sim_count_calls(SimMsgWaitForMultipleObjectsEx), by_raises ? 1u : 0u)
                << "what the thread holds back is sent before the raises";
            if (by_raises) {
                EXPECT_EQ(desk.screen_disagreements(letters), "") << "on the screen";
            }
            EXPECT_LE(sim_deepest_delivery(), 3u);
        }
    }
}

// Under Wine the X server tells a thread when a part of its window comes
// into view, and the thread then takes the window for the front one there,
// without a message. A raise of the first brings such news of the first; a
// second window of another thread is raised by that thread, perhaps before
// the first's thread has handled the news. The hook has its own thread
// handle it first, so that it cannot put the first back in front afterwards.
TEST_F(FollowHookTest, NewsOfTheFirstsRaiseCannotPutItBackInFrontOfTheSecond) {
    for (DWORD second_thread : {kHostThread, kOtherThread}) {
        for (bool second_thread_first : {true, false}) {
            SCOPED_TRACE(std::string(second_thread == kOtherThread ? "second of another thread"
                                                                   : "one thread") +
                         (second_thread_first ? ", its thread handles its news first" : ""));
            start_over(second_thread);
            sim_under_wine = 1;
            // Lined up, the second overlaps the lower half of the first.
            SetWindowPos(second, HWND_TOP, 0, 250, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
            bind_and_follow();
            ASSERT_TRUE(sim_window_behind(second) == first);
            sim_post_async_moves(1);
            sim_expose_uncovered(1);
            sim_clear_log();

            host_raises(first);
            const DWORD threads[2] = {second_thread_first ? second_thread : kHostThread,
                                      second_thread_first ? kHostThread : second_thread};
            for (DWORD thread : threads) {
                sim_handle_posted_moves(thread);
                sim_handle_exposures(thread);
            }
            EXPECT_TRUE(sim_window_behind(second) == first) << "z-order of the first "
                                                            << sim_z_index(first);
            EXPECT_EQ(sim_window_rect(first).left, sim_window_rect(second).left);
            size_t waits = sim_count_calls(SimMsgWaitForMultipleObjectsEx);
            if (second_thread == kHostThread) {
                EXPECT_EQ(waits, 0u) << "a second of the same thread is raised at once";
            } else {
                ASSERT_EQ(waits, 1u);
                EXPECT_EQ(first_call_of(SimMsgWaitForMultipleObjectsEx)->flags, QS_PAINT);
                size_t wait_at = 0, raise_at = 0;
                for (size_t i = 0; i < sim_call_count(); i++) {
                    const SimCall* call = sim_call(i);
                    if (call->kind == SimMsgWaitForMultipleObjectsEx) wait_at = i;
                    if (call->kind == SimSetWindowPos && call->window == second &&
                        !(call->flags & SWP_NOZORDER))
                        raise_at = i;
                }
                ASSERT_NE(raise_at, 0u) << "the second is raised";
                EXPECT_LT(wait_at, raise_at) << "the news is handled before the raise of the second";
            }
        }
    }
}

// The windows that stood above the second are raised again one by one, as
// many as were counted before the first raise. A host that handles a raise
// by moving another of its windows in directly behind the first must not get
// that window raised too: it is not one of those counted. U, hidden and
// staying on top, is not counted; the host moves it in as it handles the
// raise of T (and so it no longer stays on top).
TEST_F(FollowHookTest, AWindowTheHostMovesInBehindTheFirstDuringARaiseIsNotRaised) {
    const struct {
        DWORD second_thread;
        const char* before;
        const char* calls;
        const char* after;
    } cases[] = {
        {kHostThread, "U*- F T S", "^S ^T", "T S F U-"},
        // Only hidden windows between, the second of another thread.
        {kOtherThread, "U*- F T- S", "^T S>T", "T- S F U-"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.before) + (row.second_thread == kOtherThread ? ", second of another thread" : ""));
        start_over(row.second_thread);
        Desk desk = open_desk(row.second_thread, row.before);
        sim_under_wine = 1;
        sim_model_wine_screen(1);
        desk.arrange(row.before);
        ASSERT_EQ(send_request(hwnd_request(desk.first, desk.second)).text, kNoContent);
        window_pair.following = 1;
        sim_post_async_moves(1);
        // The host's window procedure.
        struct HostsHandling {
            const Desk* desk;
            bool done;
        } handling = {&desk, false};
        sim_watch_deliveries(
            [](void* context, HWND window, UINT message) {
                HostsHandling& host = *(HostsHandling*)context;
                if (host.done || window != host.desk->third || message != WM_WINDOWPOSCHANGED) return;
                host.done = true;
                SetWindowPos(host.desk->fourth, host.desk->first, 0, 0, 0, 0,
                             SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            },
            &handling);
        sim_clear_log();
        sim_send_message(desk.first, WM_WINDOWPOSCHANGED);
        sim_watch_deliveries(NULL, NULL);
        sim_handle_posted_moves(row.second_thread);
        ASSERT_TRUE(handling.done) << "T was raised";
        EXPECT_EQ(desk.restacks(), row.calls);
        EXPECT_EQ(desk.order_of("FSTU"), row.after);
        EXPECT_EQ(desk.screen_disagreements("FSTU"), "") << "on the screen";
    }
}

// The news of what the X server shows, handled, may reorder the list: the
// first's own news puts it in front of a window above it, a host window's
// puts that one above the second. A second of another thread has the hook
// handle its thread's news first (catch_up_with_the_window_server); every
// decision of the restack (the first at the top of its band, how many
// windows stand above the second, whether a shown one stands between) is
// taken on the list as the news leaves it.
TEST_F(FollowHookTest, TheRestackDecidesOnTheListAsTheNewsLeavesIt) {
    const struct {
        const char* name;
        const char* before;  // arranged, every change's news handled
        // Then, following off: what the host does, leaving news of it waiting.
        void (*host)(const Desk& desk);
        const char* list_before_the_news;
        const char* after;
        const char* calls;
    } cases[] = {
        {"the first's news puts it in front of a window above it", "T F S",
         [](const Desk& desk) {
             // Raised on the X server over T, then put behind T in the list
             // alone: its news of the raise waits.
             SetWindowPos(desk.first, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
             SetWindowPos(desk.first, desk.third, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
         },
         "T F S U", "T S F U", "F>S ^S S>T"},
        {"a host window's news puts it above the second", "F S T",
         [](const Desk& desk) {
             // T raised on the X server over the pair, then put behind the
             // second in the list alone: its news waits.
             SetWindowPos(desk.third, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
             SetWindowPos(desk.third, desk.second, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
         },
         "F S T U", "T S F U", "^F F>S ^S S>T"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        start_over(kOtherThread);
        Desk desk = open_desk(kOtherThread, row.before);
        sim_under_wine = 1;
        sim_model_wine_screen(1);
        desk.arrange(row.before);
        ASSERT_EQ(send_request(hwnd_request(desk.first, desk.second)).text, kNoContent);
        row.host(desk);
        ASSERT_EQ(desk.order_of("FSTU"), row.list_before_the_news);
        ASSERT_EQ(sim_exposures_waiting(kHostThread), 1u) << "the news waits";
        window_pair.following = 1;
        sim_post_async_moves(1);
        sim_clear_log();
        sim_send_message(desk.first, WM_WINDOWPOSCHANGED);
        sim_handle_posted_moves(kOtherThread);
        EXPECT_EQ(sim_window_behind(desk.second), desk.first) << "the first directly behind the second";
        EXPECT_EQ(desk.order_of("FSTU"), row.after);
        EXPECT_EQ(desk.restacks(), row.calls);
    }
}

// The simulation's picture of Wine itself, on which the table above rests: a
// window raised over another of its thread that is raised over it again
// comes back in front, in the list, once the news of its first raise is
// handled while the X server still shows it in front; and a raise that
// leaves a shown window above it in the list does not reach the X server.
TEST_F(FollowHookTest, TheXServersNewsPutsTheWindowItShowsInFrontBackOnTopOfTheList) {
    sim_model_wine_screen(1);
    HWND below = sim_create_window(kHostThread, 0, 0, 100, 100);
    HWND raised = sim_create_window(kHostThread, 50, 50, 100, 100);
    ASSERT_EQ(sim_screen_window_at(75, 75), raised) << "a new window is on top of the X server";
    SetWindowPos(below, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(sim_screen_window_at(75, 75), below) << "raised to the top, it is raised on the X server";
    SetWindowPos(raised, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    // Put back behind: the list changes, the X server does not.
    SetWindowPos(raised, below, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ASSERT_EQ(sim_window_behind(below), raised);
    EXPECT_EQ(sim_screen_window_at(75, 75), raised) << "behind that window never reaches the X server";
    sim_handle_exposures(kHostThread);
    EXPECT_EQ(sim_window_behind(raised), below) << "the exposed window is back in front in the list";

    // A shown window above in the list: no raise reaches the X server.
    HWND shown_above = sim_create_window(kHostThread, 500, 500, 10, 10);
    SetWindowPos(below, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetWindowPos(shown_above, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetWindowPos(raised, shown_above, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(sim_screen_window_at(75, 75), below);
    // Hidden, it no longer stands in the way.
    sim_show_window(shown_above, 0);
    SetWindowPos(raised, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(sim_screen_window_at(75, 75), raised);
    EXPECT_EQ(sim_screen_window_at(505, 505), (HWND)NULL) << "a hidden window is not seen";
}

// What Wine was seen to do with a window hidden in its place (the screen
// test WineCarriesTheRaiseOfAHiddenWindowToTheXServer shows the same): its
// raise to the top reaches the X server as a shown window's does, and shown
// again in its place it stays where that left it, under a window raised
// after it and over one raised before.
TEST_F(FollowHookTest, TheXServerTakesTheRaiseOfAHiddenWindowAndShowsItThereAgain) {
    sim_model_wine_screen(1);
    HWND back = sim_create_window(kHostThread, 0, 0, 100, 100);
    HWND hidden = sim_create_window(kHostThread, 50, 50, 100, 100);
    HWND balloon = sim_create_window(kHostThread, 120, 120, 50, 50);
    sim_show_window(hidden, 0);
    SetWindowPos(back, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ASSERT_EQ(sim_screen_window_at(75, 75), back);
    SetWindowPos(hidden, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetWindowPos(balloon, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(sim_screen_window_at(75, 75), back) << "a hidden window is not seen";
    sim_show_window(hidden, 1);
    EXPECT_EQ(sim_screen_window_at(75, 75), hidden) << "over the window raised before it";
    EXPECT_EQ(sim_screen_window_at(130, 130), balloon) << "under the window raised after it";
}

// A thread that ends takes its windows off the X server, as a destroyed
// window goes: what they covered is seen, and its thread gets the news.
TEST_F(FollowHookTest, AThreadThatEndsUncoversTheWindowsBelowItsOwn) {
    sim_model_wine_screen(1);
    HWND below = sim_create_window(kHostThread, 0, 0, 100, 100);
    HWND above = sim_create_window(kOtherThread, 50, 50, 100, 100);
    ASSERT_EQ(sim_screen_window_at(75, 75), above);
    ASSERT_EQ(sim_exposures_waiting(kHostThread), 0u);
    sim_end_thread(kOtherThread);
    EXPECT_EQ(sim_screen_window_at(75, 75), below);
    EXPECT_EQ(sim_exposures_waiting(kHostThread), 1u) << "the uncovered window's news";
    EXPECT_FALSE(sim_screen_has_below(below, above)) << "the X server no longer stacks it";
}

// What the fuzz session looks at without calling the system: the window in
// front of another, and each message as the hooks of its thread are handed
// it, before the first of them sees it; none on a thread without hooks.
TEST_F(FollowHookTest, TheSimulationShowsEachMessageAsTheHooksFindIt) {
    open_two_windows(kOtherThread);
    EXPECT_EQ(sim_window_in_front(first), second);
    EXPECT_EQ(sim_window_in_front(second), (HWND)NULL);
    struct Seen {
        std::vector<HWND> windows;
        std::vector<size_t> deliveries_before;
    } seen;
    sim_watch_deliveries(
        [](void* context, HWND window, UINT) {
            Seen& record = *(Seen*)context;
            record.windows.push_back(window);
            record.deliveries_before.push_back(sim_hook_deliveries());
        },
        &seen);
    bind_and_follow();
    const size_t deliveries = sim_hook_deliveries();
    // The host's raise, then the hook's own restack of the first.
    SetWindowPos(first, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ASSERT_EQ(seen.windows, std::vector<HWND>({first, first}));
    EXPECT_EQ(seen.deliveries_before, std::vector<size_t>({deliveries, deliveries + 1}));
    SetWindowPos(second, HWND_TOP, 0, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    EXPECT_EQ(seen.windows.size(), 2u) << "the second's thread has no hook";
    sim_watch_deliveries(NULL, NULL);
}

// ---- A minimized window of the pair ----

// The system parks a minimized window's rectangle far off the screen; the
// window that stays shown must stay where it is, and neither window is
// moved while one is minimized. Restoring is a change like any other.
TEST_F(FollowHookTest, WhileEitherWindowIsMinimizedNothingIsLinedUp) {
    for (bool first_minimized : {true, false}) {
        SCOPED_TRACE(first_minimized ? "the first minimized" : "the second minimized");
        start_over(kHostThread);
        bind_and_follow();
        expect_lined_up();
        HWND minimized = first_minimized ? first : second;
        HWND shown = first_minimized ? second : first;
        const RECT shown_at = sim_window_rect(shown);

        sim_clear_log();
        sim_minimize_window(minimized);
        ASSERT_LT(sim_window_rect(minimized).left, -30000) << "parked off the screen";
        EXPECT_EQ(sim_count_calls(SimSetWindowPos), 0u);
        EXPECT_EQ(sim_window_rect(shown).left, shown_at.left) << "the shown window stays";
        EXPECT_EQ(sim_window_rect(shown).top, shown_at.top);

        // The host moves the shown window; the minimized one is left alone.
        sim_clear_log();
        move_to(shown, shown_at.left + 40, shown_at.top);
        EXPECT_EQ(module_moves(), 0u);
        EXPECT_LT(sim_window_rect(minimized).left, -30000);

        // "zarlo" meanwhile answers as ever and moves nothing.
        sim_clear_log();
        ASSERT_EQ(send_request(command_request("zarlo")).text, kNoContent);
        EXPECT_EQ(sim_count_calls(SimSetWindowPos), 0u);
        EXPECT_EQ(sim_window_rect(shown).left, shown_at.left + 40);

        // Restored, it comes back where it was, and the pair is lined up by
        // its change: the shown window goes to its left edge.
        sim_restore_window(minimized);
        EXPECT_EQ(sim_window_rect(minimized).left, shown_at.left);
        EXPECT_EQ(sim_window_rect(shown).left, shown_at.left);
        EXPECT_EQ(sim_window_rect(shown).top, shown_at.top);
        expect_lined_up();
    }
}

// Minimized and restored without anything else changing: the shown window
// never moves at all.
TEST_F(FollowHookTest, MinimizingAndRestoringLeavesTheShownWindowWhereItWas) {
    for (DWORD second_thread : {kHostThread, kOtherThread}) {
        for (bool first_minimized : {true, false}) {
            SCOPED_TRACE(std::string(first_minimized ? "the first" : "the second") +
                         (second_thread == kOtherThread ? ", second of another thread" : ""));
            start_over(second_thread);
            bind_and_follow();
            HWND minimized = first_minimized ? first : second;
            HWND shown = first_minimized ? second : first;
            const RECT shown_at = sim_window_rect(shown);
            sim_minimize_window(minimized);
            EXPECT_EQ(sim_window_rect(shown).left, shown_at.left) << "while minimized";
            sim_restore_window(minimized);
            const RECT after = sim_window_rect(shown);
            EXPECT_EQ(after.left, shown_at.left);
            EXPECT_EQ(after.top, shown_at.top);
            EXPECT_EQ(after.right, shown_at.right);
            EXPECT_EQ(after.bottom, shown_at.bottom);
            EXPECT_EQ(sim_window_rect(first).left, sim_window_rect(second).left);
        }
    }
}

// A hook procedure of the host's, installed on the same thread before ours.
size_t host_hook_calls;
LRESULT CALLBACK host_hook(int code, WPARAM wParam, LPARAM lParam) {
    host_hook_calls++;
    return CallNextHookEx(NULL, code, wParam, lParam);
}

TEST_F(FollowHookTest, AnOlderHookOnTheThreadStillSeesEveryMessage) {
    host_hook_calls = 0;
    HHOOK older = SetWindowsHookExA(WH_CALLWNDPROCRET, host_hook, NULL, kHostThread);
    ASSERT_NE(older, nullptr);
    bind_and_follow();
    size_t before = host_hook_calls;
    sim_send_message(first, WM_NULL);
    sim_send_message(second, WM_NULL);
    EXPECT_EQ(host_hook_calls - before, 2u);
    EXPECT_TRUE(UnhookWindowsHookEx(older));
}

}  // namespace
