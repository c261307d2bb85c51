#include "tests/win32/desktop.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>

namespace {

const char window_class_name[] = "zarlo-test-window";

// A test gives up waiting after this long: no step of a test takes near it.
const DWORD wait_limit_ms = 20000;

// Posted to a WindowThread; lParam is the TaskMessage.
const UINT run_task_message = WM_APP + 1;

struct TaskMessage {
    std::function<void()> task;
    HANDLE done;  // signalled after the task ran; null for a posted task
};

LRESULT CALLBACK test_window_procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

void register_window_class() {
    static bool registered = false;
    if (registered) return;
    WNDCLASSA window_class = {};
    window_class.lpfnWndProc = test_window_procedure;
    window_class.hInstance = GetModuleHandleA(NULL);
    window_class.lpszClassName = window_class_name;
    window_class.hbrBackground = (HBRUSH)GetStockObject(GRAY_BRUSH);
    registered = RegisterClassA(&window_class) != 0;
}

void set_window_pos(HWND window, HWND insert_after, int x, int y, int width, int height,
                    UINT flags) {
    EXPECT_TRUE(SetWindowPos(window, insert_after, x, y, width, height, flags | SWP_NOACTIVATE))
        << "SetWindowPos, error " << GetLastError();
}

HDESK desktop;
char desktop_name[64];
std::atomic<bool> desktop_has_windows;

}  // namespace

void use_own_desktop() {
    snprintf(desktop_name, sizeof desktop_name, "zarlo-test-%lu", GetCurrentProcessId());
    desktop = CreateDesktopA(desktop_name, NULL, NULL, 0, GENERIC_ALL, NULL);
    if (!desktop || !SetThreadDesktop(desktop)) {
        fprintf(stderr, "no desktop of our own, error %lu\n", GetLastError());
        exit(1);
    }
}

void close_own_desktop() {
    if (desktop_has_windows) PostMessageA(GetDesktopWindow(), WM_CLOSE, 0, 0);
}

HDESK own_desktop() {
    return desktop;
}

const char* own_desktop_name() {
    return desktop_name;
}

HWND create_test_window(int left, int top, int width, int height) {
    register_window_class();
    desktop_has_windows = true;
    HWND window = CreateWindowExA(0, window_class_name, "", WS_POPUP, left, top, width, height,
                                  NULL, NULL, GetModuleHandleA(NULL), NULL);
    EXPECT_NE(window, nullptr) << "CreateWindowEx, error " << GetLastError();
    // Shown without activation, so that making a window changes nothing but
    // the stacking: the test decides which window is active.
    ShowWindow(window, SW_SHOWNOACTIVATE);
    return window;
}

HWND create_test_window(const Placement& placement) {
    return create_test_window(placement.left, placement.top, placement.width, placement.height);
}

Placement placement_of(HWND window) {
    RECT rect;
    if (!GetWindowRect(window, &rect)) return Placement{0, 0, 0, 0};
    return Placement{rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

void move_window(HWND window, int left, int top) {
    set_window_pos(window, NULL, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

void place_window(HWND window, const Placement& placement) {
    set_window_pos(window, NULL, placement.left, placement.top, placement.width, placement.height,
                   SWP_NOZORDER);
}

void resize_window(HWND window, int width, int height) {
    set_window_pos(window, NULL, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
}

void raise_window(HWND window) {
    set_window_pos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void place_behind(HWND window, HWND front) {
    set_window_pos(window, front, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

bool directly_behind(HWND back, HWND front) {
    return GetWindow(front, GW_HWNDNEXT) == back && GetWindow(back, GW_HWNDPREV) == front;
}

std::vector<HWND> stacking_order(std::initializer_list<HWND> windows) {
    std::vector<HWND> order;
    if (windows.size() == 0) return order;
    for (HWND window = GetWindow(*windows.begin(), GW_HWNDFIRST); window;
         window = GetWindow(window, GW_HWNDNEXT))
        if (std::find(windows.begin(), windows.end(), window) != windows.end())
            order.push_back(window);
    return order;
}

void handle_waiting_messages() {
    MSG message;
    while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

void flush_events() {
    const DWORD quiet_ms = 50;
    const DWORD limit_ms = 2000;
    DWORD start = GetTickCount();
    handle_waiting_messages();
    while (GetTickCount() - start < limit_ms &&
           MsgWaitForMultipleObjects(0, NULL, FALSE, quiet_ms, QS_ALLINPUT) != WAIT_TIMEOUT)
        handle_waiting_messages();
}

bool wait_handling_messages(HANDLE object, DWORD timeout_ms) {
    DWORD start = GetTickCount();
    for (;;) {
        DWORD elapsed = GetTickCount() - start;
        if (elapsed >= timeout_ms) return false;
        DWORD woken = MsgWaitForMultipleObjects(1, &object, FALSE, timeout_ms - elapsed,
                                                QS_ALLINPUT);
        if (woken == WAIT_OBJECT_0) return true;
        if (woken != WAIT_OBJECT_0 + 1) return false;
        handle_waiting_messages();
    }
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
    if (desktop) SetThreadDesktop(desktop);
    MSG message;
    PeekMessageA(&message, NULL, WM_USER, WM_USER, PM_NOREMOVE);
    SetEvent(((WindowThread*)self)->ready_);
    while (GetMessageA(&message, NULL, 0, 0) > 0) {
        if (message.hwnd == NULL && message.message == run_task_message) {
            TaskMessage* task = (TaskMessage*)message.lParam;
            task->task();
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

void WindowThread::end() {
    EXPECT_TRUE(PostThreadMessageA(thread_id_, WM_QUIT, 0, 0));
    EXPECT_TRUE(wait_handling_messages(thread_, wait_limit_ms)) << "window thread did not end";
    CloseHandle(thread_);
    thread_ = NULL;
}
