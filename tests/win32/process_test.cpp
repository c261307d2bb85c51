// A first window owned by another process, and first windows that name no
// window at all: where the module's hook may and may not reach.
#include "tests/win32/module_fixture.h"

namespace {


// The window of a second process (window_owner.exe), which can say whether
// the module has been mapped into it.
class OtherProcessWindow {
public:
    ~OtherProcessWindow() {
        if (process_.hProcess) {
            TerminateProcess(process_.hProcess, 1);
            CloseHandle(process_.hProcess);
            CloseHandle(process_.hThread);
        }
    }

    bool start(const Placement& at) {
        SECURITY_ATTRIBUTES inherited = {sizeof inherited, NULL, TRUE};
        HANDLE reader = NULL;
        HANDLE writer = NULL;
        if (!CreatePipe(&reader, &writer, &inherited, 0)) return false;
        SetHandleInformation(reader, HANDLE_FLAG_INHERIT, 0);

        std::string command_line = "\"" + beside_program("window_owner.exe") + "\" " +
                                   kModuleName + " " + std::to_string(at.left) + " " +
                                   std::to_string(at.top) + " " + std::to_string(at.width) + " " +
                                   std::to_string(at.height);
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        std::string desktop = own_desktop_name();
        if (!desktop.empty()) startup.lpDesktop = &desktop[0];
        startup.hStdOutput = writer;
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        bool started = CreateProcessA(NULL, &command_line[0], NULL, NULL, TRUE, 0, NULL, NULL,
                                      &startup, &process_) != 0;
        CloseHandle(writer);

        // The handle's line; end of file if the process failed first.
        std::string line;
        char byte;
        DWORD read = 0;
        while (started && line.size() < 16 && ReadFile(reader, &byte, 1, &read, NULL) && read == 1 &&
               byte != '\n')
            line += byte;
        CloseHandle(reader);
        window_ = (HWND)(uintptr_t)strtoul(line.c_str(), NULL, 10);
        return started && IsWindow(window_);
    }

    HWND window() const { return window_; }

    bool module_mapped() {
        DWORD_PTR mapped = 0;
        EXPECT_TRUE(SendMessageTimeoutA(window_, WM_APP, 0, 0, SMTO_ABORTIFHUNG, 10000, &mapped))
            << "the other process does not answer";
        return mapped == 1;
    }

    // Closes the window and answers the process's exit code.
    DWORD close() {
        PostMessageA(window_, WM_CLOSE, 0, 0);
        DWORD exit_code = 1;
        EXPECT_EQ(WaitForSingleObject(process_.hProcess, 20000), WAIT_OBJECT_0);
        GetExitCodeProcess(process_.hProcess, &exit_code);
        CloseHandle(process_.hProcess);
        CloseHandle(process_.hThread);
        process_ = PROCESS_INFORMATION{};
        return exit_code;
    }

private:
    PROCESS_INFORMATION process_ = {};
    HWND window_ = NULL;
};

using ProcessTest = ModuleTest;

// The hook goes on the other process's thread, so the system runs it there,
// against that process's own copy of the module's record, which holds no
// pair: it passes every call on and nothing follows. Binding and the one
// line-up of "zarlo" run in the host and take effect.
TEST_F(ProcessTest, AFirstWindowInAnotherProcessIsLinedUpWithOnceAndNotFollowed) {
    OtherProcessWindow owner;
    ASSERT_TRUE(owner.start(first_at));
    HWND first = owner.window();
    HWND second = create_test_window(second_at);
    flush_events();
    EXPECT_FALSE(owner.module_mapped());

    ASSERT_EQ(ask(hwnd_request(first, second)), kNoContent);
    ASSERT_EQ(ask(command_request("zarlo")), kNoContent);
    EXPECT_EQ(placement_of(second),
              (Placement{first_at.left, second_at.top, second_at.width, second_at.height}));

    // Carried out by the other process's thread, where the hook runs after it.
    move_window(first, 160, 260);
    EXPECT_TRUE(owner.module_mapped()) << "the hook ran in the other process";
    flush_events();
    EXPECT_EQ(placement_of(first), (Placement{160, 260, first_at.width, first_at.height}));
    EXPECT_EQ(placement_of(second).left, first_at.left) << "nothing follows there";

    EXPECT_EQ(ask(saori_get_version_request()), kNoContent);
    EXPECT_EQ(module.unload(), 1);
    EXPECT_EQ(owner.close(), 0u) << "the other process ended as it should";
    DestroyWindow(second);
}

// No window means no thread to hook: a hook asked for thread 0 would cover
// the whole desktop and map the module into every process handling messages.
// The pair stays recorded without a hook, and every command that needs one
// is refused.
TEST_F(ProcessTest, AFirstWindowThatNamesNoWindowHooksNoThreadAndNoProcess) {
    OtherProcessWindow owner;
    ASSERT_TRUE(owner.start(second_at));
    WindowThread other;
    HWND other_thread_window = other.create_window(first_at);
    HWND gone = create_test_window(0, 0, 50, 50);
    DestroyWindow(gone);
    HWND never_made = (HWND)(uintptr_t)0x7ffe0000u;
    ASSERT_FALSE(IsWindow(gone));
    ASSERT_FALSE(IsWindow(never_made));

    const std::pair<const char*, std::string> firsts[] = {
        {"0", "0"},
        {"empty text", ""},
        {"a destroyed window", handle_text(gone)},
        {"a handle never given out", handle_text(never_made)},
    };
    const std::pair<const char*, HWND> seconds[] = {
        {"second of another thread", other_thread_window},
        {"second of another process", owner.window()},
    };
    int step = 0;
    for (const auto& [first_name, first_text] : firsts) {
        for (const auto& [second_name, second] : seconds) {
            SCOPED_TRACE(std::string(first_name) + ", " + second_name);
            EXPECT_EQ(ask(saori_execute_request({"hwnd", first_text, handle_text(second)})),
                      kInternalError);
            EXPECT_EQ(ask(command_request("zarlo")), kInternalError);
            EXPECT_EQ(ask(command_request("unzarlo")), kInternalError);

            step++;
            other.run([&] { move_window(other_thread_window, first_at.left + step, first_at.top); });
            move_window(owner.window(), second_at.left + step, second_at.top);
            other.flush();
            flush_events();
            EXPECT_EQ(placement_of(other_thread_window),
                      (Placement{first_at.left + step, first_at.top, first_at.width,
                                 first_at.height}));
            EXPECT_EQ(placement_of(owner.window()),
                      (Placement{second_at.left + step, second_at.top, second_at.width,
                                 second_at.height}));
            EXPECT_FALSE(owner.module_mapped()) << "a hook reached the other process";
        }
    }
    // A pair without hook is replaced like any other.
    HWND first = create_test_window(first_at);
    EXPECT_EQ(ask(hwnd_request(first, other_thread_window)), kNoContent);
    EXPECT_EQ(module.unload(), 1);
    EXPECT_EQ(owner.close(), 0u);
    DestroyWindow(first);
}

}  // namespace
