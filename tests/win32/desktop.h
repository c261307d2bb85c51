// Where the Windows tests keep their windows: a desktop of their own, and
// threads of their own that own windows (the window helpers themselves are
// host/real_windows.h).
#ifndef ZARLO_TESTS_WIN32_DESKTOP_H
#define ZARLO_TESTS_WIN32_DESKTOP_H

#include <windows.h>

#include <functional>

#include "host/real_windows.h"

// runs_under_wine, the module's own question, for the few tests of what Wine
// alone does.
#include "platform/platform.h"

// Under Wine, moves the calling thread to a desktop of this process's own.
// Test programs run side by side, and the windows of one desktop share one
// stacking order and one active window: what one program activates, raises
// or destroys reorders the windows of the others. Call it before any window
// is made; window threads and helper processes of the tests join the same
// desktop. On Windows the program stays on the desktop the user sees: only
// that one is drawn, so only there can the screen tests read their windows
// back (the programs run one at a time there).
void use_own_desktop();
// Ends the desktop's own process (Wine's explorer, started with the first
// window), which would otherwise outlive the program for a second.
void close_own_desktop();
HDESK own_desktop();           // null until use_own_desktop, and on Windows
const char* own_desktop_name();  // empty when there is no desktop of our own

// The windows of the tests, made by create_plain_window on the tests' own
// desktop; a refused window call is a test failure.
HWND create_test_window(int left, int top, int width, int height);
HWND create_test_window(const Placement& placement);
// One of one colour, with extended styles (create_coloured_window).
HWND create_test_window(const Placement& placement, COLORREF colour, DWORD ex_style = 0);

// A thread with a message loop of its own and the windows it creates. Tasks
// run on it in the order given, between the messages it handles.
class WindowThread {
public:
    WindowThread();
    ~WindowThread();  // ends the thread if it still runs
    WindowThread(const WindowThread&) = delete;
    WindowThread& operator=(const WindowThread&) = delete;

    DWORD id() const { return thread_id_; }

    // Runs `task` on the thread and returns once it is done.
    void run(std::function<void()> task);
    // Queues `task` on the thread and returns at once.
    void post(std::function<void()> task);
    // Returns once the thread has handled everything sent or posted to it
    // before: posted tasks are handled in order, after the sent messages.
    void flush();

    HWND create_window(const Placement& placement);
    HWND create_window(const Placement& placement, COLORREF colour, DWORD ex_style = 0);

    // Ends the thread's message loop and waits until the thread is gone; the
    // system destroys its windows and drops its hooks.
    void end();
    bool running() const { return thread_ != NULL; }

private:
    static DWORD WINAPI main_loop(void* self);

    HANDLE thread_ = NULL;
    DWORD thread_id_ = 0;
    HANDLE ready_ = NULL;
};

#endif
