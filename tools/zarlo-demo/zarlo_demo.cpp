// zarlo-demo: the module at work on two windows of its own. It binds them
// through the same request texts a ghost's engine sends, switches following
// on, moves, resizes and raises the first window along a short path, and
// after each step prints where both windows are and whether the first is
// directly behind the second. Every row is checked against what the module
// promises; the exit code is 0 only when all of them hold.
//
//   zarlo-demo MODULE.dll [--step-by-step] [--delay MS]
//
// --step-by-step waits for a line on standard input after each step (the
// screenshot script answers once it has taken its picture); otherwise each
// step is shown for --delay milliseconds (default 600).
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "tools/saori-host/console.h"
#include "tools/saori-host/saori_module.h"
#include "tools/saori-host/saori_text.h"

namespace {

struct DemoWindows {
    HWND first;
    HWND second;
};

DemoWindows windows;
HANDLE input_lines;  // a semaphore released once per line read from standard input
bool step_by_step;
DWORD delay_ms = 600;
int unexpected_rows;

const COLORREF first_colour = RGB(70, 130, 200);
const COLORREF second_colour = RGB(235, 150, 50);

void print(const std::string& text) {
    write_out(text);
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        RECT client;
        GetClientRect(window, &client);
        bool first = window == windows.first;
        HBRUSH brush = CreateSolidBrush(first ? first_colour : second_colour);
        FillRect(dc, &client, brush);
        DeleteObject(brush);
        HFONT font = CreateFontA(30, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Arial");
        HGDIOBJ old_font = SelectObject(dc, font);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(255, 255, 255));
        RECT window_rect;
        GetWindowRect(window, &window_rect);
        char label[160];
        snprintf(label, sizeof label, "%s\nleft %ld, top %ld", first ? "1: first window\n(kept behind)" : "2: second window\n(kept in front)",
                 window_rect.left, window_rect.top);
        RECT text_rect = client;
        InflateRect(&text_rect, -16, -16);
        DrawTextA(dc, label, -1, &text_rect, DT_LEFT | DT_TOP);
        SelectObject(dc, old_font);
        DeleteObject(font);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_WINDOWPOSCHANGED:
        InvalidateRect(window, NULL, TRUE);
        break;
    case WM_ERASEBKGND:
        return 1;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND create_window(const char* title, int left, int top, int width, int height) {
    // Popup windows: no window manager places or decorates them, so the
    // positions on screen are exactly the ones the module sets.
    return CreateWindowExA(0, "ZarloDemoWindow", title, WS_POPUP | WS_BORDER | WS_VISIBLE, left, top, width,
                           height, NULL, NULL, GetModuleHandleA(NULL), NULL);
}

void pump_messages() {
    MSG message;
    while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

// Handles messages (the follow hook runs on this thread, and the windows must
// paint) until `handle` is signalled or `timeout_ms` has passed.
void wait_pumping(HANDLE handle, DWORD timeout_ms) {
    DWORD start = GetTickCount();
    for (;;) {
        pump_messages();
        DWORD waited = GetTickCount() - start;
        if (waited >= timeout_ms) return;
        DWORD result = MsgWaitForMultipleObjects(handle ? 1 : 0, &handle, FALSE, timeout_ms - waited, QS_ALLINPUT);
        if (handle && result == WAIT_OBJECT_0) return;
        if (result == WAIT_TIMEOUT) return;
    }
}

DWORD WINAPI read_input_lines(void*) {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    char byte;
    DWORD got;
    while (ReadFile(input, &byte, 1, &got, NULL) && got == 1)
        if (byte == '\n') ReleaseSemaphore(input_lines, 1, NULL);
    // No more input: no more waiting.
    ReleaseSemaphore(input_lines, 1000000, NULL);
    return 0;
}

// One request with its text and its answer printed; answers the answer's text.
std::string send(const SaoriModule& module, const std::vector<std::string>& arguments) {
    RequestHeaders headers = {"UTF-8", "zarlo-demo", "Local"};
    std::string request = arguments.empty() ? version_request(headers) : execute_request(headers, arguments);
    for (size_t start = 0; start + 2 <= request.size();) {
        size_t end = request.find("\r\n", start);
        print("    > " + visible(request.substr(start, end - start)) + "\r\n");
        start = end + 2;
    }
    Answer answer = send_request(module, request);
    if (answer.problem != AnswerReadable) {
        print("    < (" + describe_problem(answer) + ")\r\n");
        unexpected_rows++;
        return "";
    }
    for (size_t start = 0; start + 2 <= answer.bytes.size();) {
        size_t end = answer.bytes.find("\r\n", start);
        if (end == std::string::npos) end = answer.bytes.size();
        print("    < " + visible(answer.bytes.substr(start, end - start)) + "\r\n");
        start = end + 2;
    }
    return answer.bytes;
}

struct Placement {
    RECT first;
    RECT second;
    bool first_behind_second;
};

Placement placement() {
    Placement now;
    GetWindowRect(windows.first, &now.first);
    GetWindowRect(windows.second, &now.second);
    now.first_behind_second = GetWindow(windows.second, GW_HWNDNEXT) == windows.first;
    return now;
}

// What a row must show: with following on, the same left edge and the first
// window directly behind the second; the other checks are per step.
enum Expectation { ExpectLinedUp, ExpectAsBefore, ExpectAnything };

int step_number;

void row(const char* slug, const char* what, Expectation expectation, const Placement& before) {
    pump_messages();
    Placement now = placement();
    bool as_expected = true;
    if (expectation == ExpectLinedUp)
        as_expected = now.first.left == now.second.left && now.first_behind_second;
    if (expectation == ExpectAsBefore)
        as_expected = now.second.left == before.second.left && now.second.top == before.second.top;
    if (!as_expected) unexpected_rows++;
    char text[240];
    snprintf(text, sizeof text, "%4d  %-34s %6ld %6ld   %6ld %6ld   %-5s%s\r\n", step_number, what, now.first.left,
             now.first.top, now.second.left, now.second.top, now.first_behind_second ? "yes" : "no",
             as_expected ? "" : "  <- not as the module promises");
    print(text);

    GdiFlush();
    if (step_by_step || delay_ms > 0) wait_pumping(NULL, 150);  // lets the windows paint before anyone looks
    if (step_by_step) {
        snprintf(text, sizeof text, "(step %d shown: %s; press Enter to go on)\r\n", step_number, slug);
        print(text);
        wait_pumping(input_lines, INFINITE);
    } else {
        wait_pumping(NULL, delay_ms);
    }
    step_number++;
}

void table_header() {
    print("\r\n step  what                                first window    second window   first directly\r\n"
          "                                            left    top     left    top     behind second\r\n");
}

void move_first(int left, int top, int width, int height, UINT flags) {
    SetWindowPos(windows.first, NULL, left, top, width, height, flags | SWP_NOZORDER | SWP_NOACTIVATE);
}

std::string decimal(HWND window) {
    return std::to_string((unsigned long)(uintptr_t)window);
}

int run_demo(const SaoriModule& module) {
    WNDCLASSA window_class = {};
    window_class.lpfnWndProc = window_proc;
    window_class.hInstance = GetModuleHandleA(NULL);
    window_class.hCursor = LoadCursor(NULL, IDC_ARROW);
    window_class.lpszClassName = "ZarloDemoWindow";
    RegisterClassA(&window_class);
    // The path keeps the windows apart on screen: Wine's X11 driver passes
    // raises on to X but never a window put behind another, and when an
    // overlapped window is raised there, the exposure that follows puts it
    // back on top of the system's list unannounced, undoing the restacking.
    windows.first = create_window("zarlo demo: first window", 80, 60, 420, 260);
    windows.second = create_window("zarlo demo: second window", 640, 440, 380, 220);
    if (!windows.first || !windows.second) {
        report_error("cannot create the demo windows");
        return 1;
    }
    // The first window starts in front, so that binding visibly changes nothing
    // and following visibly puts it behind.
    SetWindowPos(windows.first, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    pump_messages();

    print("Two windows of this process: 1 (blue, handle " + decimal(windows.first) + ") and 2 (orange, handle " +
          decimal(windows.second) + ").\r\n");
    table_header();
    Placement before = placement();
    row("start", "start: window 1 in front", ExpectAnything, before);

    print("\r\nA host loads the module and asks for its version:\r\n");
    send(module, {});
    print("\r\nThe ghost binds the pair with the host's handle list (^A is byte 0x01):\r\n");
    send(module, {"hwnds", decimal(windows.first) + "\x01" + decimal(windows.second)});
    table_header();
    row("bound", "bound: nothing moves yet", ExpectAsBefore, before);

    print("\r\nFollowing on:\r\n");
    send(module, {"zarlo"});
    table_header();
    row("following", "following on: 2 lines up with 1", ExpectLinedUp, before);
    move_first(300, 100, 0, 0, SWP_NOSIZE);
    row("move-first", "window 1 moved to 300,100", ExpectLinedUp, before);
    move_first(0, 0, 560, 300, SWP_NOMOVE);
    row("resize-first", "window 1 resized to 560x300", ExpectLinedUp, before);
    move_first(40, 120, 0, 0, SWP_NOSIZE);
    row("move-first-again", "window 1 moved to 40,120", ExpectLinedUp, before);
    // Activation does not restack without a window manager; put it on top
    // outright, as a click on it would.
    SetWindowPos(windows.first, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    row("raise-first", "window 1 raised, put back behind", ExpectLinedUp, before);
    SetWindowPos(windows.second, NULL, 700, 480, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    row("move-second", "window 2 moved to 700,480", ExpectLinedUp, before);

    print("\r\nFollowing off:\r\n");
    send(module, {"unzarlo"});
    table_header();
    before = placement();
    move_first(200, 60, 0, 0, SWP_NOSIZE);
    row("move-unfollowed", "window 1 moved, 2 stays", ExpectAsBefore, before);

    DestroyWindow(windows.second);
    DestroyWindow(windows.first);
    if (unexpected_rows == 0) {
        print("\r\nEvery step as the module promises.\r\n");
        return 0;
    }
    print("\r\n" + std::to_string(unexpected_rows) + " step(s) not as the module promises.\r\n");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    program_name = "zarlo-demo";
    const char* module_path = NULL;
    for (int at = 1; at < argc; at++) {
        std::string argument = argv[at];
        if (argument == "--step-by-step") {
            step_by_step = true;
        } else if (argument == "--delay" && at + 1 < argc) {
            delay_ms = (DWORD)strtoul(argv[++at], NULL, 10);
        } else if (!module_path && argument[0] != '-') {
            module_path = argv[at];
        } else {
            module_path = NULL;
            break;
        }
    }
    if (!module_path) {
        write_err("usage: zarlo-demo MODULE.dll [--step-by-step] [--delay MS]\r\n");
        return 2;
    }
    if (step_by_step) {
        input_lines = CreateSemaphoreA(NULL, 0, 0x7FFFFFFF, NULL);
        CloseHandle(CreateThread(NULL, 0, read_input_lines, NULL, 0, NULL));
    }

    SaoriModule module;
    std::string error;
    wchar_t path[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, module_path, -1, path, MAX_PATH);
    if (!open_module(path, &module, &error)) {
        report_error(error);
        return 7;
    }
    call_load(module);
    int code = run_demo(module);
    if (!close_module(&module)) report_error("unload answered FALSE");
    return code;
}
