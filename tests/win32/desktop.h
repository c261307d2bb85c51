// Real windows for the Windows tests: creating and changing them, reading
// where they are and how they are stacked, and handling their messages
// without sleeping.
#ifndef ZARLO_TESTS_WIN32_DESKTOP_H
#define ZARLO_TESTS_WIN32_DESKTOP_H

#include <windows.h>

#include <functional>
#include <initializer_list>
#include <ostream>
#include <vector>

// Where a window is and how large, from its rectangle in screen coordinates.
struct Placement {
    int left;
    int top;
    int width;
    int height;
};

inline bool operator==(const Placement& a, const Placement& b) {
    return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
}

inline std::ostream& operator<<(std::ostream& out, const Placement& p) {
    return out << "{left " << p.left << ", top " << p.top << ", " << p.width << "x" << p.height
               << "}";
}

// Moves the calling thread to a desktop of this process's own. Test programs
// run side by side, and the windows of one desktop share one stacking order
// and one active window: what one program activates, raises or destroys
// reorders the windows of the others. Call it before any window is made;
// window threads and helper processes of the tests join the same desktop.
void use_own_desktop();
// Ends the desktop's own process (Wine's explorer, started with the first
// window), which would otherwise outlive the program for a second.
void close_own_desktop();
HDESK own_desktop();           // null until use_own_desktop
const char* own_desktop_name();

// A visible top-level popup window of the calling thread, placed at the top
// of the stacking order and not activated, with no frame so that its
// rectangle is exactly the one asked for.
HWND create_test_window(int left, int top, int width, int height);
HWND create_test_window(const Placement& placement);

// From GetWindowRect; all zero when the rectangle cannot be read.
Placement placement_of(HWND window);

// Each change is one SetWindowPos, without activating. Calling them for a
// window of another thread waits until that thread has carried it out.
void move_window(HWND window, int left, int top);
void place_window(HWND window, const Placement& placement);  // move and resize
void resize_window(HWND window, int width, int height);
void raise_window(HWND window);                   // to the top of the stacking order
void place_behind(HWND window, HWND front);       // directly behind `front`

// Stacking, read with GetWindow(GW_HWNDPREV / GW_HWNDNEXT).
bool directly_behind(HWND back, HWND front);
// `windows` from the front to the back, other windows of the desktop left out.
std::vector<HWND> stacking_order(std::initializer_list<HWND> windows);

// Handles every message waiting for the calling thread, sent ones included:
// afterwards whatever other threads had sent or posted to it is done.
void handle_waiting_messages();

// The same, then goes on handling messages until none has come for a short
// while. Some changes reach a window only after a round trip to the X server
// under Wine (the front an activated window comes to, for one); once this
// returns they have been handled.
void flush_events();

// Waits for `object` while handling the calling thread's messages, so that
// another thread waiting on this one cannot deadlock; false after `timeout_ms`.
bool wait_handling_messages(HANDLE object, DWORD timeout_ms);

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
