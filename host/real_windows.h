// Real windows for the Windows programs that need them (the tests, the
// benchmark, the demo): creating and changing them, reading where they are
// and how they are stacked, and handling the thread's messages without
// sleeping.
#ifndef ZARLO_HOST_REAL_WINDOWS_H
#define ZARLO_HOST_REAL_WINDOWS_H

#include <windows.h>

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

// What the program does when the system refuses one of the calls below
// (a test records a failure and goes on, the benchmark ends): `call` names
// the refused call, `error` is GetLastError's. Until one is set, refusals
// pass unremarked.
typedef void (*RefusedWindowCall)(const char* call, DWORD error);
void on_refused_window_call(RefusedWindowCall handler);

// A visible top-level popup window of the calling thread, placed at the top
// of the stacking order and not activated, with no frame so that its
// rectangle is exactly the one asked for. Its messages go to `procedure`,
// which passes on to DefWindowProcA what it does not handle; without one,
// DefWindowProcA handles them all. Null when it cannot be made.
HWND create_plain_window(const Placement& placement, WNDPROC procedure = nullptr);

// The same window with its client area all `colour`, and the extended styles
// `ex_style` (WS_EX_TOPMOST, WS_EX_LAYERED as a character window with a shape
// has: a layered window is made fully opaque, or nothing of it would show).
HWND create_coloured_window(const Placement& placement, COLORREF colour, DWORD ex_style = 0);

// What the screen shows at a point, read from the desktop's device context.
// Under Wine that is the X server's picture of the screen, where a window
// that the system's list has behind another may still be seen in front.
COLORREF screen_colour_at(int x, int y);

// Where two placements overlap; of zero width or height where they do not.
Placement overlap_of(const Placement& a, const Placement& b);

// From GetWindowRect; all zero when the rectangle cannot be read.
Placement placement_of(HWND window);

// Each change is one SetWindowPos, without activating. Calling them for a
// window of another thread waits until that thread has carried it out.
void move_window(HWND window, int left, int top);
void place_window(HWND window, const Placement& placement);  // move and resize
void resize_window(HWND window, int width, int height);
void raise_window(HWND window);                   // to the top of the stacking order
void move_and_raise(HWND window, int left, int top);  // both at once, as a drag that starts with a click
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
// another thread waiting on this one cannot deadlock; false after
// `timeout_ms`. With a null `object`, handles messages for the whole time.
bool wait_handling_messages(HANDLE object, DWORD timeout_ms);

#endif
