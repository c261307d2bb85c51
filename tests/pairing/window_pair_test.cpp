// Every transition of the pair record, refusals included.
#include <functional>

#include "tests/support/sim_fixture.h"

namespace {

// Checks the pair record by running bind_pair, start_following, stop_following and
// remove_follow_hook against simulated windows and hooks. A table-driven test puts the record into
// a starting state with enter, performs one operation with run, then compares the global
// window_pair and the simulation's live hooks with the expected outcome. The tests after it pin
// what the table leaves out: which system calls are made and with what arguments, windows that do
// not exist, and hooks whose thread has ended. The call log is shared state, so a test that counts
// calls clears it after its preparation, or counts from the fixture's fresh start.
enum class From {
    NoPair,
    PairWithoutHook,           // the system refused the hook at binding
    PairWithoutHookFollowing,  // following was on when the hook was removed
    Hooked,
    FollowingOn,
};

// Used only for the trace text of a failing row. The switch has no default, and the final return
// covers a value outside the enumerators.
const char* name_of(From from) {
    switch (from) {
    case From::NoPair: return "no pair";
    case From::PairWithoutHook: return "pair without hook";
    case From::PairWithoutHookFollowing: return "pair without hook, following left at 1";
    case From::Hooked: return "hooked";
    case From::FollowingOn: return "following on";
    }
    return "?";
}

// The expected record after the operation. Unchanged and the SamePair outcomes are judged partly
// against the copy taken just before the operation, the NewPair ones against the new windows.
enum class To {
    Unchanged,            // every field as before
    NewPairHooked,        // the new pair, a hook on its first window's thread, following 0
    NewPairWithoutHook,   // the new pair, no hook, following 0
    SamePairFollowing,    // same pair and hook, following 1
    SamePairNotFollowing, // same pair and hook, following 0
    SamePairUnhooked,     // same pair and flag, no hook
};

enum class Op { Bind, StartFollowing, StopFollowing, RemoveHook };

// One row: the state to start in, the operation, which system refusals are active during it, and
// the outcome.
struct Transition {
    From from;
    Op op;
    // Both refusals apply to the operation alone; enter has already finished when they are
    // switched on.
    bool refuse_hook;
    bool refuse_unhook;
    To to;
    // The return value does not identify the outcome by itself: a bind gives 0 both when the new
    // pair is recorded without a hook and when the old pair stays because its hook could not be
    // removed. Hence the separate field for the record.
    int32_t result;
};

class WindowPairTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        // The old pair lives on the host thread and the new pair on the other, so a count of hooks
        // per thread tells which pair a hook was installed for. The differing left and top values
        // let a test see which window a coordinate came from.
        old_first = sim_create_window(kHostThread, 10, 10, 100, 100);
        old_second = sim_create_window(kHostThread, 300, 40, 100, 100);
        new_first = sim_create_window(kOtherThread, 600, 70, 100, 100);
        new_second = sim_create_window(kOtherThread, 900, 90, 100, 100);
    }

    // Reaches each state through the module's own calls rather than by writing the fields. It
    // expects a fresh fixture, since NoPair simply returns and relies on nothing having been
    // bound.
    void enter(From from) {
        if (from == From::NoPair) return;
        if (from == From::PairWithoutHook) sim_refuse_hooks(1);
        ASSERT_EQ(bind_pair(old_first, old_second), from == From::PairWithoutHook ? 0 : 1);
        // Lifted here so that the refusal covers only the bind above.
        sim_refuse_hooks(0);
        if (from == From::FollowingOn || from == From::PairWithoutHookFollowing) {
            ASSERT_EQ(start_following(), 1);
        }
        // The hook has to go last: start_following returns 0 without one, so this state is reached
        // by following first and then removing the hook, which leaves the flag at 1.
        if (from == From::PairWithoutHookFollowing) {
            ASSERT_EQ(remove_follow_hook(), 1);
        }
    }

    int32_t run(Op op) {
        switch (op) {
        case Op::Bind: return bind_pair(new_first, new_second);
        case Op::StartFollowing: return start_following();
        case Op::StopFollowing: return stop_following();
        case Op::RemoveHook: return remove_follow_hook();
        }
        // No row expects -1, so an operation missing from the switch would fail its row.
        return -1;
    }

    HWND old_first, old_second, new_first, new_second;
};

TEST_F(WindowPairTest, FollowsTheTransitionTable) {
    // The rows show the order a bind keeps. The old hook is removed first, and if that is refused
    // nothing changes. After that the new pair is recorded even when its own hook is refused, with
    // following back at 0. Starting and stopping both need a hook: without one they return 0 and
    // leave the flag alone, even a flag left at 1. Removing a hook that is not there succeeds.
    const Transition table[] = {
        {From::NoPair, Op::Bind, false, false, To::NewPairHooked, 1},
        {From::PairWithoutHook, Op::Bind, false, false, To::NewPairHooked, 1},
        {From::PairWithoutHookFollowing, Op::Bind, false, false, To::NewPairHooked, 1},
        {From::NoPair, Op::Bind, true, false, To::NewPairWithoutHook, 0},
        {From::PairWithoutHook, Op::Bind, true, false, To::NewPairWithoutHook, 0},
        {From::PairWithoutHookFollowing, Op::Bind, true, false, To::NewPairWithoutHook, 0},
        {From::Hooked, Op::Bind, false, true, To::Unchanged, 0},
        {From::FollowingOn, Op::Bind, false, true, To::Unchanged, 0},
        {From::Hooked, Op::Bind, false, false, To::NewPairHooked, 1},
        {From::FollowingOn, Op::Bind, false, false, To::NewPairHooked, 1},
        {From::Hooked, Op::Bind, true, false, To::NewPairWithoutHook, 0},
        {From::FollowingOn, Op::Bind, true, false, To::NewPairWithoutHook, 0},
        {From::Hooked, Op::StartFollowing, false, false, To::SamePairFollowing, 1},
        {From::FollowingOn, Op::StartFollowing, false, false, To::SamePairFollowing, 1},
        {From::NoPair, Op::StartFollowing, false, false, To::Unchanged, 0},
        {From::PairWithoutHook, Op::StartFollowing, false, false, To::Unchanged, 0},
        {From::PairWithoutHookFollowing, Op::StartFollowing, false, false, To::Unchanged, 0},
        {From::Hooked, Op::StopFollowing, false, false, To::SamePairNotFollowing, 1},
        {From::FollowingOn, Op::StopFollowing, false, false, To::SamePairNotFollowing, 1},
        {From::NoPair, Op::StopFollowing, false, false, To::Unchanged, 0},
        {From::PairWithoutHook, Op::StopFollowing, false, false, To::Unchanged, 0},
        {From::PairWithoutHookFollowing, Op::StopFollowing, false, false, To::Unchanged, 0},
        {From::Hooked, Op::RemoveHook, false, false, To::SamePairUnhooked, 1},
        {From::FollowingOn, Op::RemoveHook, false, false, To::SamePairUnhooked, 1},
        {From::Hooked, Op::RemoveHook, false, true, To::Unchanged, 0},
        {From::FollowingOn, Op::RemoveHook, false, true, To::Unchanged, 0},
        {From::NoPair, Op::RemoveHook, false, false, To::Unchanged, 1},
        {From::PairWithoutHook, Op::RemoveHook, false, false, To::Unchanged, 1},
        {From::PairWithoutHookFollowing, Op::RemoveHook, false, false, To::Unchanged, 1},
    };
    int row = 0;
    for (const Transition& t : table) {
        row++;
        SCOPED_TRACE(testing::Message() << "row " << row << ", from " << name_of(t.from));
        // The framework prepares the fixture once per test, not per row, so each row rebuilds it
        // to keep one row's pair and hooks out of the next.
        TearDown();
        SetUp();
        enter(t.from);
        // A copy, because window_pair is changed in place; the reference named after reads the
        // same global once the operation has run.
        const WindowPair before = window_pair;
        const size_t hooks_before = sim_live_hooks();
        sim_refuse_hooks(t.refuse_hook);
        sim_refuse_unhooks(t.refuse_unhook ? ERROR_ACCESS_DENIED : 0);
        // Drops the calls made by enter, which may include the SetWindowPos of start_following, so
        // the count below covers the operation alone.
        sim_clear_log();

        EXPECT_EQ(run(t.op), t.result);
        sim_refuse_unhooks(0);
        const WindowPair& after = window_pair;
        switch (t.to) {
        case To::Unchanged:
            EXPECT_EQ(after.first_window, before.first_window);
            EXPECT_EQ(after.second_window, before.second_window);
            // The same handle, not merely some handle: removing the hook and installing another
            // would fail here.
            EXPECT_EQ(after.hook, before.hook);
            EXPECT_EQ(after.following, before.following);
            EXPECT_EQ(sim_live_hooks(), hooks_before);
            break;
        case To::NewPairHooked:
        case To::NewPairWithoutHook:
            EXPECT_EQ(after.first_window, new_first);
            EXPECT_EQ(after.second_window, new_second);
            EXPECT_EQ(after.following, 0);
            EXPECT_EQ(after.hook != NULL, t.to == To::NewPairHooked);
            // One live hook also shows that the old one is gone; a rebind from Hooked that left it
            // in place would give 2.
            EXPECT_EQ(sim_live_hooks(), t.to == To::NewPairHooked ? 1u : 0u);
            EXPECT_EQ(sim_hooks_on_thread(kOtherThread), t.to == To::NewPairHooked ? 1u : 0u)
                << "the hook goes on the new first window's thread";
            EXPECT_EQ(sim_count_calls(SimSetWindowPos), 0u) << "binding moves nothing";
            break;
        case To::SamePairFollowing:
        case To::SamePairNotFollowing:
            EXPECT_EQ(after.first_window, old_first);
            EXPECT_EQ(after.second_window, old_second);
            // Switching following touches only the flag; the hook is neither removed nor
            // reinstalled.
            EXPECT_EQ(after.hook, before.hook);
            EXPECT_EQ(after.following, t.to == To::SamePairFollowing ? 1 : 0);
            break;
        case To::SamePairUnhooked:
            EXPECT_EQ(after.first_window, old_first);
            EXPECT_EQ(after.second_window, old_second);
            EXPECT_EQ(after.hook, nullptr);
            // Removing the hook does not stop following: from FollowingOn the flag stays 1, from
            // Hooked it stays 0.
            EXPECT_EQ(after.following, before.following);
            EXPECT_EQ(sim_live_hooks(), 0u);
            break;
        }
        // Fields set and cleared together.
        EXPECT_EQ(after.first_window == NULL, after.second_window == NULL);
        // A hook is recorded exactly while the system has one.
        EXPECT_EQ(after.hook != NULL, sim_live_hooks() == 1u);
    }
}

TEST_F(WindowPairTest, BindingInstallsTheHookOnTheFirstWindowsThread) {
    // The two windows are on different threads, so the thread id checked below can only have come
    // from the first.
    ASSERT_EQ(bind_pair(new_first, old_second), 1);
    ASSERT_EQ(sim_count_calls(SimSetWindowsHookExA), 1u);
    const SimCall* hook_call = sim_call(1);
    ASSERT_EQ(hook_call->kind, SimSetWindowsHookExA);
    EXPECT_EQ(hook_call->hook_kind, WH_CALLWNDPROCRET);
    EXPECT_EQ(hook_call->thread_id, kOtherThread);
    EXPECT_EQ(hook_call->module, test_instance());
    // The thread lookup has to come before the install, which needs its result.
    EXPECT_EQ(sim_call(0)->kind, SimGetWindowThreadProcessId);
    EXPECT_EQ(sim_call(0)->window, new_first);
}

TEST_F(WindowPairTest, StartFollowingLinesTheSecondUpOnceWithFlagsFive) {
    ASSERT_EQ(bind_pair(old_first, old_second), 1);
    sim_clear_log();
    const RECT second_before = sim_window_rect(old_second);
    const int second_place = sim_z_index(old_second);
    ASSERT_EQ(start_following(), 1);
    const SimCall* move = first_call_of(SimSetWindowPos);
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(move->window, old_second);
    EXPECT_EQ(move->insert_after, nullptr);
    // The x is the first window's left edge, 10, and the y is the second's own top, 40: the second
    // moves from (300, 40) to (10, 40), sideways only.
    EXPECT_EQ(move->x, 10);
    EXPECT_EQ(move->y, 40);
    EXPECT_EQ(move->cx, 0);
    EXPECT_EQ(move->cy, 0);
    // 5 is SWP_NOSIZE (1) plus SWP_NOZORDER (4), so the zero size and the null insert_after above
    // are ignored by the system.
    EXPECT_EQ(move->flags, 5u);
    const RECT second_after = sim_window_rect(old_second);
    EXPECT_EQ(second_after.left, 10);
    EXPECT_EQ(second_after.top, second_before.top);
    EXPECT_EQ(second_after.right - second_after.left, second_before.right - second_before.left);
    EXPECT_EQ(second_after.bottom - second_after.top, second_before.bottom - second_before.top);
    EXPECT_EQ(sim_z_index(old_second), second_place) << "the second keeps its stacking place";
}

TEST_F(WindowPairTest, AFirstWindowThatNamesNoWindowGetsNoHookAtAll) {
    // One null handle and one non-null handle that no window has; both must end the same way.
    for (HWND nowhere : {(HWND)NULL, (HWND)(uintptr_t)424242u}) {
        TearDown();
        SetUp();
        EXPECT_EQ(bind_pair(nowhere, old_second), 0);
        // SetWindowsHookEx takes thread 0 to mean all threads on the desktop, so a failed lookup
        // must stop the install instead of passing its 0 on.
        EXPECT_EQ(sim_count_calls(SimSetWindowsHookExA), 0u) << "never a hook on thread 0";
        EXPECT_EQ(window_pair.hook, nullptr);
        // The pair is recorded even so. With the null handle, first_window is therefore NULL
        // beside a set second_window.
        EXPECT_EQ(window_pair.first_window, nowhere);
        EXPECT_EQ(window_pair.second_window, old_second);
        EXPECT_EQ(start_following(), 0);
        // The next binding needs no removal and hooks normally.
        EXPECT_EQ(bind_pair(old_first, old_second), 1);
        EXPECT_EQ(sim_hooks_on_thread(kHostThread), 1u);
    }
}

TEST_F(WindowPairTest, InstallRefusesWhileAHookIsRecorded) {
    ASSERT_EQ(bind_pair(old_first, old_second), 1);
    HHOOK hook = window_pair.hook;
    sim_clear_log();
    // The refusal comes before any system call. Installing again would overwrite the recorded
    // handle, which is needed to remove the first hook.
    EXPECT_EQ(install_follow_hook(), 0);
    EXPECT_EQ(window_pair.hook, hook);
    EXPECT_EQ(sim_call_count(), 0u);
}

TEST_F(WindowPairTest, AHookDroppedWithItsThreadCountsAsRemoved) {
    ASSERT_EQ(bind_pair(new_first, new_second), 1);
    sim_end_thread(kOtherThread);
    // The system has already dropped the hook, so removal reports success and clears the handle.
    // Counted as a refusal, it would make binds leave the old pair in place, as the table's
    // refused unhooks do.
    EXPECT_EQ(remove_follow_hook(), 1);
    EXPECT_EQ(window_pair.hook, nullptr);
    EXPECT_EQ(window_pair.first_window, new_first) << "the windows stay recorded";
    // And a later binding works instead of failing for the rest of the process.
    EXPECT_EQ(bind_pair(old_first, old_second), 1);
}

TEST_F(WindowPairTest, OtherUnhookRefusalsKeepTheHook) {
    ASSERT_EQ(bind_pair(old_first, old_second), 1);
    sim_refuse_unhooks(ERROR_ACCESS_DENIED);
    EXPECT_EQ(remove_follow_hook(), 0);
    // The hook is still live, so its handle must stay recorded; that is what lets the second
    // removal below succeed.
    EXPECT_NE(window_pair.hook, nullptr);
    sim_refuse_unhooks(0);
    EXPECT_EQ(remove_follow_hook(), 1);
}

TEST_F(WindowPairTest, RemovingNothingMakesNoSystemCall) {
    EXPECT_EQ(remove_follow_hook(), 1);
    // Nothing is cleared beforehand, so this also shows that the fixture's window creation leaves
    // no entries in the log.
    EXPECT_EQ(sim_call_count(), 0u);
}

TEST_F(WindowPairTest, StartFollowingWithAnUnreadableRectangleMovesNothing) {
    ASSERT_EQ(bind_pair(old_first, old_second), 1);
    sim_destroy_window(old_first);
    sim_clear_log();
    // The result reports that following is on, not that a window moved. The hook is still
    // recorded, so the flag is set, and only the lining up is skipped when the first window's
    // rectangle cannot be read.
    EXPECT_EQ(start_following(), 1);
    EXPECT_EQ(window_pair.following, 1);
    EXPECT_EQ(sim_count_calls(SimSetWindowPos), 0u);
}

}  // namespace
