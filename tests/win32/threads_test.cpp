// Pairs whose windows belong to different threads of the host, and a hooked
// thread that ends.
#include "tests/win32/module_fixture.h"

namespace {


using ThreadsTest = ModuleTest;

// The hook sees only the first window's thread: the second, on a thread of
// its own, is moved by posted positioning that its thread carries out when
// it handles its messages, and its own changes reach no hook.
TEST_F(ThreadsTest, ASecondWindowOnAnotherThreadFollowsTheFirstButNotBack) {
    WindowThread other;
    HWND first = create_test_window(first_at);
    HWND second = other.create_window(second_at);
    flush_events();
    ASSERT_NO_FATAL_FAILURE(bind_and_follow(first, second));
    // The line-up waits for the other thread to carry it out.
    EXPECT_EQ(placement_of(second),
              (Placement{first_at.left, second_at.top, second_at.width, second_at.height}));

    // A window between the two, so that the restacking shows.
    HWND between = create_test_window(800, 600, 120, 80);
    place_behind(between, second);
    flush_events();
    ASSERT_FALSE(directly_behind(first, second));
    move_window(first, 160, 260);
    other.flush();
    flush_events();
    EXPECT_EQ(placement_of(second),
              (Placement{160, second_at.top, second_at.width, second_at.height}));
    EXPECT_TRUE(directly_behind(first, second));

    other.run([&] { move_window(second, 420, 80); });
    other.flush();
    flush_events();
    EXPECT_EQ(placement_of(first), (Placement{160, 260, first_at.width, first_at.height}));
    EXPECT_EQ(placement_of(second), (Placement{420, 80, second_at.width, second_at.height}));

    ASSERT_EQ(ask(command_request("unzarlo")), kNoContent);
    DestroyWindow(first);
    DestroyWindow(between);
}

// The first window goes to L1 and back to L0 while the second's thread is
// busy: the move posted for L1 still waits when the hook reads the second at
// L0, equal to the first's but stale, and only the move posted for L0 brings
// the second back once its thread has handled both.
TEST_F(ThreadsTest, EveryMoveIsPostedWhileAnEarlierOneStillWaits) {
    WindowThread other;
    HWND first = create_test_window(first_at);
    HWND second = other.create_window(second_at);
    flush_events();
    ASSERT_NO_FATAL_FAILURE(bind_and_follow(first, second));
    ASSERT_EQ(placement_of(second).left, first_at.left);

    HANDLE busy = CreateEventA(NULL, TRUE, FALSE, NULL);
    HANDLE go_on = CreateEventA(NULL, TRUE, FALSE, NULL);
    ASSERT_TRUE(busy && go_on);
    other.post([&] {
        SetEvent(busy);
        WaitForSingleObject(go_on, 10000);
    });
    ASSERT_EQ(WaitForSingleObject(busy, 10000), WAIT_OBJECT_0);
    move_window(first, first_at.left + 200, first_at.top);
    EXPECT_EQ(placement_of(second).left, first_at.left) << "its thread has not moved it yet";
    move_window(first, first_at.left, first_at.top);
    SetEvent(go_on);
    other.flush();
    flush_events();
    EXPECT_EQ(placement_of(second),
              (Placement{first_at.left, second_at.top, second_at.width, second_at.height}));
    CloseHandle(busy);
    CloseHandle(go_on);
    ASSERT_EQ(ask(command_request("unzarlo")), kNoContent);
    DestroyWindow(first);
}

// The other way round: the hook runs on the other thread and moves the
// host's window by posted positioning, which the host carries out when it
// handles its messages.
TEST_F(ThreadsTest, AFirstWindowOnAnotherThreadIsFollowedByTheHostsWindow) {
    WindowThread other;
    HWND first = other.create_window(first_at);
    HWND second = create_test_window(second_at);
    flush_events();
    ASSERT_NO_FATAL_FAILURE(bind_and_follow(first, second));
    EXPECT_EQ(placement_of(second).left, first_at.left);

    HWND between = create_test_window(800, 600, 120, 80);
    place_behind(between, second);
    flush_events();
    ASSERT_FALSE(directly_behind(first, second));
    other.run([&] { move_window(first, 60, 230); });
    flush_events();
    EXPECT_EQ(placement_of(second),
              (Placement{60, second_at.top, second_at.width, second_at.height}));
    EXPECT_TRUE(directly_behind(first, second));
    ASSERT_EQ(ask(command_request("unzarlo")), kNoContent);
    DestroyWindow(second);
    DestroyWindow(between);
}

// The system drops the hook of a thread that ends; the module then counts it
// as removed, both when a new pair replaces the old one and at unload.
TEST_F(ThreadsTest, AfterTheHookedThreadEndsANewPairBindsAndUnloadAnswers1) {
    for (bool bind_again : {true, false}) {
        SCOPED_TRACE(bind_again ? "a new pair, then unload" : "unload at once");
        WindowThread other;
        HWND first = other.create_window(first_at);
        HWND second = create_test_window(second_at);
        flush_events();
        ASSERT_NO_FATAL_FAILURE(bind_and_follow(first, second));

        other.end();
        flush_events();
        ASSERT_FALSE(IsWindow(first)) << "the thread's windows went with it";
        EXPECT_EQ(ask(saori_get_version_request()), kNoContent);
        if (bind_again) {
            HWND new_first = create_test_window(first_at);
            flush_events();
            EXPECT_EQ(ask(hwnd_request(new_first, second)), kNoContent);
            EXPECT_EQ(ask(command_request("zarlo")), kNoContent);
            move_window(new_first, 140, 230);
            flush_events();
            EXPECT_EQ(placement_of(second).left, 140) << "the new pair is followed";
            DestroyWindow(new_first);
        }
        EXPECT_EQ(module.unload(), 1);
        EXPECT_EQ(module.unload(), 1);
        DestroyWindow(second);
    }
}

}  // namespace
