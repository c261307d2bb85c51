// The follow hook on the simulated desktop: what each handled message makes
// it do, re-entry through its own moves included.
#include "tests/support/sim_fixture.h"

namespace {

constexpr LRESULT kChainResult = 0x5eed;

class FollowHookTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        sim_set_chain_result(kChainResult);
        open_two_windows();
    }

    // The host moves a window; the hook reacts inside this call.
    void host_moves(HWND window, int x, int y) {
        SetWindowPos(window, HWND_TOP, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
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
    // The move carries the asynchronous, non-activating flags: 0x4015.
    const SimCall* move = sim_call(3);
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(move->kind, SimSetWindowPos);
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
    host_moves(first, 9, 9);
    EXPECT_EQ(module_moves(), 0u);
    EXPECT_EQ(sim_count_calls(SimCallNextHookEx), 1u);
}

TEST_F(FollowHookTest, BothFieldsTheSameWindowSettlesAtOnce) {
    ASSERT_EQ(send_request(hwnd_request(first, first)).text, kNoContent);
    ASSERT_EQ(send_request(command_request("zarlo")).text, kNoContent);
    sim_clear_log();
    host_moves(first, 60, 60);
    EXPECT_EQ(sim_window_rect(first).left, 60);
    EXPECT_LE(module_moves(), 2u);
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
    sim_reset();
    window_pair = WindowPair();
    DllMain(test_instance(), DLL_PROCESS_ATTACH, NULL);
    open_two_windows(kOtherThread);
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
