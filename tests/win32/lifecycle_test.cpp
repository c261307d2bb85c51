// The module's life in a host: unload, FreeLibrary with and without it,
// repeated loading, and windows that go away while they are followed.
//
// Whether a hook is gone is told by the module not coming back: when a hook
// of a freed module fires, Wine maps the module in again (Windows does not
// promise even that), so after FreeLibrary and messages handled on the
// hooked threads, a module that is still unmapped left no hook behind.
#include "tests/win32/module_fixture.h"

namespace {


// Shows that the check above works here: a hook left on this thread by a
// freed module brings the module back as soon as it fires.
TEST(LifecycleCheck, AHookLeftByAFreedModuleMapsItAgainUnderWine) {
    if (!runs_under_wine())
        GTEST_SKIP() << "Windows promises nothing of a hook whose module was freed: it may call "
                        "into the unmapped module";
    const char name[] = "misbehaving_module.dll";
    HWND window = create_test_window(first_at);
    flush_events();
    HMODULE library = LoadLibraryA(beside_program(name).c_str());
    ASSERT_NE(library, nullptr);
    typedef HHOOK(__cdecl * LeaveHook)(DWORD thread);
    LeaveHook leave_hook = (LeaveHook)(void*)GetProcAddress(library, "leave_hook_on_thread");
    ASSERT_NE(leave_hook, nullptr);
    HHOOK hook = leave_hook(GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    ASSERT_TRUE(FreeLibrary(library));
    ASSERT_EQ(GetModuleHandleA(name), nullptr);

    move_window(window, 140, 210);
    flush_events();
    EXPECT_NE(GetModuleHandleA(name), nullptr) << "the stale hook did not bring its module back";
    UnhookWindowsHookEx(hook);
    DestroyWindow(window);
}

class LifecycleTest : public ModuleTest {
protected:
    void bind_and_follow(HWND first, HWND second) {
        ASSERT_NO_FATAL_FAILURE(ModuleTest::bind_and_follow(first, second));
        ASSERT_EQ(placement_of(second).left, placement_of(first).left);
    }
};

// Each new pair replaced the hook of the one before, so unload leaves none.
TEST_F(LifecycleTest, UnloadRemovesTheHookAndAnswers1Twice) {
    HWND first = create_test_window(first_at);
    HWND second = create_test_window(second_at);
    flush_events();
    bind_and_follow(second, first);
    bind_and_follow(first, first);
    bind_and_follow(first, second);

    EXPECT_EQ(module.unload(), 1);
    EXPECT_EQ(module.unload(), 1);
    move_window(first, 150, 260);
    move_window(second, 420, 90);
    flush_events();
    EXPECT_EQ(placement_of(first), (Placement{150, 260, first_at.width, first_at.height}));
    EXPECT_EQ(placement_of(second), (Placement{420, 90, second_at.width, second_at.height}));

    EXPECT_TRUE(module.close());
    move_window(first, 170, 260);
    flush_events();
    EXPECT_FALSE(module_mapped()) << "a hook outlived unload";
    DestroyWindow(first);
    DestroyWindow(second);
}

// Without unload, process detach removes the hook, whichever thread holds
// it; the host then goes on moving its windows and handling messages.
TEST_F(LifecycleTest, FreeLibraryWithoutUnloadRemovesTheHookAtDetach) {
    struct Layout {
        const char* name;
        bool first_on_other_thread;
        bool second_on_other_thread;
    };
    const Layout layouts[] = {
        {"both windows of the host thread", false, false},
        {"first window of another thread", true, false},
        {"second window of another thread", false, true},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        if (!module.is_open()) {
            ASSERT_TRUE(module.open(module_path())) << module.error();
        }
        WindowThread other;
        HWND first = layout.first_on_other_thread ? other.create_window(first_at)
                                                  : create_test_window(first_at);
        HWND second = layout.second_on_other_thread ? other.create_window(second_at)
                                                    : create_test_window(second_at);
        flush_events();
        bind_and_follow(first, second);

        ASSERT_TRUE(module.close());
        ASSERT_FALSE(module_mapped());
        for (int round = 0; round < 20; round++) {
            // A window of the other thread is moved by that thread, and its
            // hook, if one were left, would run there.
            for (HWND window : {first, second}) {
                Placement to = placement_of(window);
                to.left += 3;
                place_window(window, to);
            }
            handle_waiting_messages();
        }
        other.flush();
        flush_events();
        EXPECT_EQ(placement_of(first).left, first_at.left + 60);
        EXPECT_EQ(placement_of(second).left, first_at.left + 60) << "moved by itself only";
        EXPECT_FALSE(module_mapped()) << "a hook outlived the library";
        if (!layout.first_on_other_thread) DestroyWindow(first);
        if (!layout.second_on_other_thread) DestroyWindow(second);
    }
}

TEST(Lifecycle, TwoHundredCyclesOfLoadRequestsUnloadAndFree) {
    HWND first = create_test_window(first_at);
    HWND second = create_test_window(second_at);
    flush_events();
    const int cycles = 200;
    const int warm_up = 10;
    int heap_blocks = 0;
    SIZE_T bytes = 0;
    for (int cycle = 0; cycle < cycles; cycle++) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        if (cycle == warm_up) {
            heap_blocks = process_heap_blocks();
            bytes = private_bytes();
        }
        SaoriModule module(SaoriModule::StackMeasured);
        ASSERT_TRUE(module.open(module_path())) << module.error();
        ASSERT_EQ(module.load(program_directory()), 1);
        ASSERT_EQ(ask(module, saori_get_version_request()), kNoContent);
        ASSERT_EQ(ask(module, hwnd_request(first, second)), kNoContent);
        ASSERT_EQ(ask(module, command_request("zarlo")), kNoContent);
        int left = 100 + cycle % 50;
        move_window(first, left, first_at.top);
        handle_waiting_messages();
        ASSERT_EQ(placement_of(second).left, left);
        ASSERT_EQ(ask(module, command_request("unzarlo")), kNoContent);
        ASSERT_EQ(module.unload(), 1);
        ASSERT_TRUE(module.stack_always_kept());
        ASSERT_TRUE(module.close());
        ASSERT_FALSE(module_mapped());
    }
    move_window(first, first_at.left, first_at.top);
    flush_events();
    EXPECT_FALSE(module_mapped());
    EXPECT_EQ(process_heap_blocks(), heap_blocks);
    EXPECT_LE(private_bytes(), bytes + kPrivateBytesSlack);
    DestroyWindow(first);
    DestroyWindow(second);
}

// A window destroyed while it is bound and followed: its rectangle can no
// longer be read, so nothing is moved on its account; requests are still
// answered and a new pair works.
TEST_F(LifecycleTest, AWindowDestroyedWhileFollowedBreaksNothing) {
    struct Loss {
        const char* name;
        bool first_on_other_thread;
        bool destroy_first;
        bool destroy_second;
    };
    const Loss losses[] = {
        {"first destroyed", false, true, false},
        {"second destroyed", false, false, true},
        {"both destroyed", false, true, true},
        {"first of another thread destroyed", true, true, false},
        {"second destroyed, first of another thread", true, false, true},
    };
    for (const Loss& loss : losses) {
        SCOPED_TRACE(loss.name);
        WindowThread other;
        HWND first = loss.first_on_other_thread ? other.create_window(first_at)
                                                : create_test_window(first_at);
        HWND second = create_test_window(second_at);
        flush_events();
        bind_and_follow(first, second);

        if (loss.destroy_first) {
            if (loss.first_on_other_thread)
                other.run([&] { DestroyWindow(first); });
            else
                DestroyWindow(first);
        }
        if (loss.destroy_second) DestroyWindow(second);
        other.flush();
        flush_events();

        // Whatever is left goes on being moved, each by its own thread.
        if (IsWindow(first)) move_window(first, 130, 220);
        if (IsWindow(second)) move_window(second, 450, 70);
        other.flush();
        flush_events();
        for (const char* command : {"zarlo", "unzarlo", "zarlo"})
            EXPECT_EQ(ask(command_request(command)), kNoContent) << command;
        EXPECT_EQ(ask(saori_get_version_request()), kNoContent);

        HWND new_first = create_test_window(first_at);
        HWND new_second = create_test_window(second_at);
        flush_events();
        bind_and_follow(new_first, new_second);
        move_window(new_first, 90, 230);
        flush_events();
        EXPECT_EQ(placement_of(new_second).left, 90) << "the new pair is followed";
        for (HWND window : {first, second, new_first, new_second})
            if (IsWindow(window) && GetWindowThreadProcessId(window, NULL) == GetCurrentThreadId())
                DestroyWindow(window);
    }
}

}  // namespace
