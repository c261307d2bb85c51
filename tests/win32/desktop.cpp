/*
 * Gives a test process its own desktop under Wine and runs closures on threads that own windows
 * there. A window thread reads the shared desktop handle once, as it starts, so use_own_desktop
 * has to come before the first WindowThread. Both run and post wrap a task in a TaskMessage and
 * post it to the thread, where main_loop unpacks it; run then waits for an event, post does not.
 */
#include "tests/win32/desktop.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <atomic>

namespace {

// A test gives up waiting after this long: no step of a test takes near it.
const DWORD wait_limit_ms = 20000;

// Posted to a WindowThread; lParam is the TaskMessage.
const UINT run_task_message = WM_APP + 1;

// Who owns it depends on `done`: with an event it lives on the stack of run, without one it is on
// the heap and main_loop deletes it.
struct TaskMessage {
    std::function<void()> task;
    HANDLE done;  // signalled after the task ran; null for a posted task
};

// Every window call the system refuses fails the test that made it.
void report_refused_call(const char* call, DWORD error) {
    ADD_FAILURE() << call << ", error " << error;
}

// Initialising this constant registers the callback; the comma expression drops the call's result
// and yields true.
[[maybe_unused]] const bool refusals_reported = (on_refused_window_call(report_refused_call), true);

HDESK desktop;
char desktop_name[64];
// Atomic because window threads set it through create_test_window while another thread may read
// it.
std::atomic<bool> desktop_has_windows;

}  // namespace

void use_own_desktop() {
    if (!runs_under_wine()) return;
    // The process id keeps the names of programs running side by side apart.
    snprintf(desktop_name, sizeof desktop_name, "zarlo-test-%lu", GetCurrentProcessId());
    desktop = CreateDesktopA(desktop_name, NULL, NULL, 0, GENERIC_ALL, NULL);
    if (!desktop || !SetThreadDesktop(desktop)) {
        fprintf(stderr, "no desktop of our own, error %lu\n", GetLastError());
        exit(1);
    }
}

void close_own_desktop() {
    if (desktop && desktop_has_windows) PostMessageA(GetDesktopWindow(), WM_CLOSE, 0, 0);
}

HDESK own_desktop() {
    return desktop;
}

const char* own_desktop_name() {
    return desktop_name;
}

HWND create_test_window(int left, int top, int width, int height) {
    return create_test_window(Placement{left, top, width, height});
}

HWND create_test_window(const Placement& placement) {
    desktop_has_windows = true;
    return create_plain_window(placement);
}

HWND create_test_window(const Placement& placement, COLORREF colour, DWORD ex_style) {
    desktop_has_windows = true;
    return create_coloured_window(placement, colour, ex_style);
}

WindowThread::WindowThread() {
    ready_ = CreateEventA(NULL, TRUE, FALSE, NULL);
    thread_ = CreateThread(NULL, 0, main_loop, this, 0, &thread_id_);
    EXPECT_NE(thread_, nullptr);
    // The thread has a message queue once it signals; tasks can be posted.
    EXPECT_TRUE(wait_handling_messages(ready_, wait_limit_ms)) << "window thread did not start";
}

WindowThread::~WindowThread() {
    if (thread_) end();
    CloseHandle(ready_);
}

DWORD WINAPI WindowThread::main_loop(void* self) {
    // A new thread does not take over its creator's SetThreadDesktop, and the call fails once the
    // thread has windows, so it comes first.
    if (desktop) SetThreadDesktop(desktop);
    MSG message;
    // Peeking makes the system create the message queue; before that, PostThreadMessageA to this
    // thread would fail.
    PeekMessageA(&message, NULL, WM_USER, WM_USER, PM_NOREMOVE);
    SetEvent(((WindowThread*)self)->ready_);
    while (GetMessageA(&message, NULL, 0, 0) > 0) {
        if (message.hwnd == NULL && message.message == run_task_message) {
            TaskMessage* task = (TaskMessage*)message.lParam;
            task->task();
            // After SetEvent the waiting run may return and its TaskMessage is gone, so nothing
            // may touch `task` past that point.
            if (task->done)
                SetEvent(task->done);
            else
                delete task;
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return 0;
}

void WindowThread::run(std::function<void()> task) {
    TaskMessage message{std::move(task), CreateEventA(NULL, TRUE, FALSE, NULL)};
    EXPECT_TRUE(PostThreadMessageA(thread_id_, run_task_message, 0, (LPARAM)&message));
    bool done = wait_handling_messages(message.done, wait_limit_ms);
    CloseHandle(message.done);
    // The task lives on this stack: without it having run, nothing can go on.
    if (!done) {
        ADD_FAILURE() << "window thread did not finish a task";
        abort();
    }
}

void WindowThread::post(std::function<void()> task) {
    TaskMessage* message = new TaskMessage{std::move(task), NULL};
    EXPECT_TRUE(PostThreadMessageA(thread_id_, run_task_message, 0, (LPARAM)message));
}

void WindowThread::flush() {
    run([] {});
}

HWND WindowThread::create_window(const Placement& placement) {
    HWND window = NULL;
    run([&] { window = create_test_window(placement); });
    return window;
}

HWND WindowThread::create_window(const Placement& placement, COLORREF colour, DWORD ex_style) {
    HWND window = NULL;
    run([&] { window = create_test_window(placement, colour, ex_style); });
    return window;
}

void WindowThread::end() {
    // WM_QUIT makes GetMessageA return 0, which leaves the loop.
    EXPECT_TRUE(PostThreadMessageA(thread_id_, WM_QUIT, 0, 0));
    EXPECT_TRUE(wait_handling_messages(thread_, wait_limit_ms)) << "window thread did not end";
    CloseHandle(thread_);
    // Null makes running() false and keeps the destructor from ending the thread twice.
    thread_ = NULL;
}
