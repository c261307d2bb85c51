/*
 * Makes popup windows, moves and restacks them, reads back their geometry, order and pixels, and
 * pumps the calling thread's messages. Both public creators go through create_window, which
 * registers a class first and then makes and shows the window; the moving and stacking functions
 * end in one SetWindowPos wrapper. Refusals in creating or positioning reach a single shared
 * handler, so it has to be set before the calls it should hear about. The reading functions don't
 * report to it.
 */
#include "host/real_windows.h"

#include <stdio.h>

#include <algorithm>

namespace {

RefusedWindowCall refused_call_handler;

// Has to run straight after the failing call: the error code is read first, before the handler can
// make calls that overwrite it.
void refused(const char* call) {
    DWORD error = GetLastError();
    if (refused_call_handler) refused_call_handler(call, error);
}

// One window class per procedure and background, named after both, so that
// registering it again from any thread finds the class already there.
void register_window_class(WNDPROC procedure, HBRUSH background, char (&name)[40]) {
    snprintf(name, sizeof name, "zarlo-window-%p-%p", (void*)procedure, (void*)background);
    WNDCLASSA window_class = {};
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = GetModuleHandleA(NULL);
    window_class.hCursor = LoadCursorA(NULL, (LPCSTR)IDC_ARROW);
    window_class.lpszClassName = name;
    window_class.hbrBackground = background;
    // A class registered earlier, by this or another thread, counts as success; other errors are
    // reported.
    if (!RegisterClassA(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        refused("RegisterClass");
}

HWND create_window(const Placement& placement, WNDPROC procedure, HBRUSH background,
                   DWORD ex_style) {
    char class_name[40];
    register_window_class(procedure ? procedure : DefWindowProcA, background, class_name);
    HWND window = CreateWindowExA(ex_style, class_name, "", WS_POPUP, placement.left,
                                  placement.top, placement.width, placement.height, NULL, NULL,
                                  GetModuleHandleA(NULL), NULL);
    if (!window) {
        refused("CreateWindowEx");
        return NULL;
    }
    // A refusal here is reported, but the window is still shown and returned, unlike a failed
    // creation, which returns null.
    if ((ex_style & WS_EX_LAYERED) && !SetLayeredWindowAttributes(window, 0, 255, LWA_ALPHA))
        refused("SetLayeredWindowAttributes");
    // Shown without activation, so that making a window changes nothing but
    // the stacking: the program decides which window is active.
    ShowWindow(window, SW_SHOWNOACTIVATE);
    return window;
}

// SWP_NOACTIVATE is added here for all callers, so none of them can activate a window by moving or
// raising it.
void set_window_pos(HWND window, HWND insert_after, int x, int y, int width, int height,
                    UINT flags) {
    if (!SetWindowPos(window, insert_after, x, y, width, height, flags | SWP_NOACTIVATE))
        refused("SetWindowPos");
}

}  // namespace

void on_refused_window_call(RefusedWindowCall handler) {
    refused_call_handler = handler;
}

HWND create_plain_window(const Placement& placement, WNDPROC procedure) {
    return create_window(placement, procedure, (HBRUSH)GetStockObject(GRAY_BRUSH), 0);
}

HWND create_coloured_window(const Placement& placement, COLORREF colour, DWORD ex_style) {
    // One brush, and so one class, per colour for the life of the program:
    // the class keeps its brush. Programs use a handful of colours.
    struct ColourBrush {
        COLORREF colour;
        HBRUSH brush;
    };
    static ColourBrush brushes[32];
    static int brush_count;
    HBRUSH brush = NULL;
    // A colour found here yields the same brush handle, so register_window_class builds the same
    // name and meets the class already registered.
    for (int i = 0; i < brush_count && !brush; i++)
        if (brushes[i].colour == colour) brush = brushes[i].brush;
    if (!brush) {
        brush = CreateSolidBrush(colour);
        if (brush_count < 32) brushes[brush_count++] = ColourBrush{colour, brush};
    }
    // With no procedure, DefWindowProcA erases the background with the class brush, which is what
    // paints the colour.
    return create_window(placement, NULL, brush, ex_style);
}

COLORREF screen_colour_at(int x, int y) {
    HDC screen = GetDC(NULL);
    COLORREF colour = GetPixel(screen, x, y);
    ReleaseDC(NULL, screen);
    return colour;
}

// For {0, 0, 100x50} and {80, 60, 40x40} the edges are left 80, top 60, right 100, bottom 50: the
// width is 20, and the height of -10 is clamped to 0.
Placement overlap_of(const Placement& a, const Placement& b) {
    int left = std::max(a.left, b.left);
    int top = std::max(a.top, b.top);
    int right = std::min(a.left + a.width, b.left + b.width);
    int bottom = std::min(a.top + a.height, b.top + b.height);
    return Placement{left, top, std::max(0, right - left), std::max(0, bottom - top)};
}

Placement placement_of(HWND window) {
    RECT rect;
    if (!GetWindowRect(window, &rect)) return Placement{0, 0, 0, 0};
    return Placement{rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

// SWP_NOZORDER is needed because a null insert_after is the same value as HWND_TOP: without it,
// moving would also raise the window.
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

void move_and_raise(HWND window, int left, int top) {
    set_window_pos(window, HWND_TOP, left, top, 0, 0, SWP_NOSIZE);
}

void place_behind(HWND window, HWND front) {
    set_window_pos(window, front, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

// Both neighbours must agree, so another window between the two, even a hidden one, makes this
// false.
bool directly_behind(HWND back, HWND front) {
    return GetWindow(front, GW_HWNDNEXT) == back && GetWindow(back, GW_HWNDPREV) == front;
}

// Walks the siblings of the first window given, front to back. An empty list returns early, as
// there is no window to start from; one listed twice appears once.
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

// Drains the queue before waiting, since the wait wakes only for input that is new since the queue
// was last checked. It ends after 50 ms without input, or once 2000 ms have passed when the loop
// comes round, so steady traffic cannot hold it for ever.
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
    DWORD objects = object ? 1 : 0;
    DWORD start = GetTickCount();
    for (;;) {
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // gives 32 ms.
        DWORD elapsed = GetTickCount() - start;
        if (elapsed >= timeout_ms) return false;
        // Only the time still left is waited for, so messages arriving don't extend the timeout;
        // INFINITE is passed on unreduced.
        DWORD left = timeout_ms == INFINITE ? INFINITE : timeout_ms - elapsed;
        DWORD woken = MsgWaitForMultipleObjects(objects, &object, FALSE, left, QS_ALLINPUT);
        // The result for messages is WAIT_OBJECT_0 plus the number of objects: 1 with an object, 0
        // without. Anything else ends the wait, true only if the object was signalled; a timeout
        // or failed wait gives false.
        if (woken != WAIT_OBJECT_0 + objects) return object && woken == WAIT_OBJECT_0;
        handle_waiting_messages();
    }
}
