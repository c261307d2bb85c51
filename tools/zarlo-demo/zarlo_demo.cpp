// zarlo-demo: the module at work on two windows of its own. It binds them
// through the same request texts a ghost's engine sends, switches following
// on, moves, resizes and raises the first window along a short path, and
// after each step prints where both windows are and whether the first is
// directly behind the second. Every row is checked against what the module
// promises, what the screen shows where the two overlap among them; the exit
// code is 0 only when all of them hold.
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

#include "host/real_windows.h"
#include "host/saori_module.h"
#include "host/saori_requests.h"
#include "tools/saori-host/console.h"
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
        Placement at = placement_of(window);
        char label[160];
        snprintf(label, sizeof label, "%s\nleft %d, top %d", first ? "1: first window\n(kept behind)" : "2: second window\n(kept in front)",
                 at.left, at.top);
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
std::string send(SaoriModule& module, const std::vector<std::string>& arguments) {
    RequestHeaders headers = {"UTF-8", "zarlo-demo", "Local"};
    std::string request = arguments.empty() ? version_request(headers) : execute_request(headers, arguments);
    for (size_t start = 0; start + 2 <= request.size();) {
        size_t end = request.find("\r\n", start);
        print("    > " + visible(request.substr(start, end - start)) + "\r\n");
        start = end + 2;
    }
    SaoriAnswer answer = module.request(request);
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

// Where both windows are, whether the first is directly behind the second
// in the system's window list, and which of the two the screen shows where
// they overlap: 1, 2, '?' for neither, '-' where they do not overlap. The
// screen is read at the overlap's right end, clear of the labels.
struct PairView {
    Placement first;
    Placement second;
    bool first_behind_second;
    char in_front;
    POINT looked_at;
    COLORREF seen;
};

PairView pair_view() {
    PairView view = {placement_of(windows.first), placement_of(windows.second),
                     directly_behind(windows.first, windows.second), '-', {0, 0}, 0};
    Placement shared = overlap_of(view.first, view.second);
    if (shared.width > 16 && shared.height > 0) {
        view.looked_at = POINT{shared.left + shared.width - 8, shared.top + shared.height / 2};
        view.seen = screen_colour_at(view.looked_at.x, view.looked_at.y);
        view.in_front = view.seen == first_colour ? '1' : view.seen == second_colour ? '2' : '?';
    }
    return view;
}

// What a row must show: with following on, the same left edge and the first
// window directly behind the second; the other checks are per step.
enum Expectation { ExpectLinedUp, ExpectAsBefore, ExpectAnything };

int step_number;

void row(const char* slug, const char* what, Expectation expectation, const PairView& before) {
    handle_waiting_messages();
    // The windows paint, and the window server shows it, before the screen
    // is read.
    GdiFlush();
    wait_handling_messages(NULL, 200);
    PairView now = pair_view();
    bool as_expected = true;
    // Where the two overlap, the row is judged by what the screen shows:
    // Wine puts a window that a move uncovers in part on top of the system's
    // list, without a message, while the window server still shows the
    // second in front.
    if (expectation == ExpectLinedUp)
        as_expected = now.first.left == now.second.left &&
                      (now.in_front == '-' ? now.first_behind_second : now.in_front == '2');
    if (expectation == ExpectAsBefore)
        as_expected = now.second.left == before.second.left && now.second.top == before.second.top;
    if (!as_expected) unexpected_rows++;
    char text[240];
    snprintf(text, sizeof text, "%4d  %-34s %6d %6d   %6d %6d   %-5s    %c%s\r\n", step_number, what,
             now.first.left, now.first.top, now.second.left, now.second.top,
             now.first_behind_second ? "yes" : "no", now.in_front,
             as_expected ? "  " : "  <- not as the module promises");
    print(text);

    if (step_by_step) {
        // Where the screen was read and what it showed, for a script that
        // compares it with the window server's own picture.
        char seen[80] = "";
        if (now.in_front != '-')
            snprintf(seen, sizeof seen, "; screen at %ld,%ld: %02X%02X%02X", now.looked_at.x,
                     now.looked_at.y, GetRValue(now.seen), GetGValue(now.seen), GetBValue(now.seen));
        snprintf(text, sizeof text, "(step %d shown: %s%s; press Enter to go on)\r\n", step_number, slug,
                 seen);
        print(text);
        wait_handling_messages(input_lines, INFINITE);
    } else {
        wait_handling_messages(NULL, delay_ms);
    }
    step_number++;
}

void table_header() {
    print("\r\n step  what                                first window    second window   first directly  in front where\r\n"
          "                                            left    top     left    top     behind second   they overlap\r\n");
}

int run_demo(SaoriModule& module) {
    // Popup windows: no window manager places or decorates them, so the
    // positions on screen are exactly the ones the module sets. Once lined
    // up, the second overlaps the lower part of the first, as a ghost's
    // windows do.
    windows.first = create_plain_window(Placement{80, 60, 420, 260}, window_proc);
    windows.second = create_plain_window(Placement{640, 250, 380, 220}, window_proc);
    if (!windows.first || !windows.second) {
        report_error("cannot create the demo windows");
        return 1;
    }
    // The first window starts in front and active, as a click on it leaves
    // it, so that binding visibly changes nothing and following visibly puts
    // it behind.
    raise_window(windows.first);
    SetForegroundWindow(windows.first);
    handle_waiting_messages();

    print("Two windows of this process: 1 (blue, handle " + handle_text(windows.first) + ") and 2 (orange, handle " +
          handle_text(windows.second) + ").\r\n");
    table_header();
    PairView before = pair_view();
    row("start", "start: window 1 in front", ExpectAnything, before);

    print("\r\nA host loads the module and asks for its version:\r\n");
    send(module, {});
    print("\r\nThe ghost binds the pair with the host's handle list (^A is byte 0x01):\r\n");
    send(module, {"hwnds", handle_text(windows.first) + "\x01" + handle_text(windows.second)});
    table_header();
    row("bound", "bound: nothing moves yet", ExpectAsBefore, before);

    print("\r\nFollowing on:\r\n");
    send(module, {"zarlo"});
    table_header();
    row("following", "following on: 2 lines up with 1", ExpectLinedUp, before);
    move_window(windows.first, 300, 100);
    row("move-first", "window 1 moved to 300,100", ExpectLinedUp, before);
    resize_window(windows.first, 560, 300);
    row("resize-first", "window 1 resized to 560x300", ExpectLinedUp, before);
    // Activation does not restack without a window manager; put it on top
    // outright, as a click on it would.
    raise_window(windows.first);
    row("raise-first", "window 1 raised, 2 in front again", ExpectLinedUp, before);
    move_window(windows.first, 40, 120);
    row("move-first-again", "window 1 moved to 40,120", ExpectLinedUp, before);
    move_window(windows.second, 700, 480);
    row("move-second", "window 2 moved to 700,480", ExpectLinedUp, before);

    print("\r\nFollowing off:\r\n");
    send(module, {"unzarlo"});
    table_header();
    before = pair_view();
    move_window(windows.first, 200, 60);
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
    if (!module.open(std::string(module_path))) {
        report_error(module.error());
        return 7;
    }
    module.load();
    int code = run_demo(module);
    if (!module.unload_and_close()) report_error("unload answered FALSE");
    return code;
}
