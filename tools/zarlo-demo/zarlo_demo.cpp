// zarlo-demo: the module at work on two windows of its own. It binds them
// through the same request texts a ghost's engine sends, switches following
// on, moves, resizes and raises the first window along a short path, shows
// and hides a balloon of each window as a host does, raises the first window
// once with following off and once with it on, and after each step prints
// where both windows are and whether the first is directly behind the
// second. Every row is checked against what the module promises, what the
// screen shows where the two overlap and where a balloon is shown among
// them; the exit code is 0 only when all of them hold.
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

// The balloons are the host's windows, not the pair's: the module never
// binds them, and the host shows each beside its window while that one talks.
struct DemoWindows {
    HWND first;
    HWND second;
    HWND balloons[2];
};

DemoWindows windows;
HANDLE input_lines;  // a semaphore released once per line read from standard input
bool step_by_step;
DWORD delay_ms = 600;
int unexpected_rows;

const COLORREF first_colour = RGB(70, 130, 200);
const COLORREF second_colour = RGB(235, 150, 50);
const COLORREF balloon_colours[2] = {RGB(205, 225, 245), RGB(250, 225, 190)};
const int balloon_width = 250;
const int balloon_height = 100;

void print(const std::string& text) {
    write_out(text);
}

// Which balloon `window` is: 0 or 1, the number of its window less one; -1
// for a window of the pair.
int balloon_index(HWND window) {
    for (int index = 0; index < 2; index++)
        if (window == windows.balloons[index]) return index;
    return -1;
}

void paint_window(HWND window) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client;
    GetClientRect(window, &client);
    int balloon = balloon_index(window);
    bool first = window == windows.first;
    COLORREF colour = balloon >= 0 ? balloon_colours[balloon] : first ? first_colour : second_colour;
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &client, brush);
    DeleteObject(brush);
    HFONT font = CreateFontA(balloon >= 0 ? 22 : 30, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0,
                             "Arial");
    HGDIOBJ old_font = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    char label[160];
    if (balloon >= 0) {
        SetTextColor(dc, RGB(40, 40, 40));
        snprintf(label, sizeof label, "balloon of window %d", balloon + 1);
    } else {
        SetTextColor(dc, RGB(255, 255, 255));
        Placement at = placement_of(window);
        snprintf(label, sizeof label, "%s\nleft %d, top %d",
                 first ? "1: first window\n(kept behind)" : "2: second window\n(kept in front)", at.left, at.top);
    }
    RECT text_rect = client;
    InflateRect(&text_rect, balloon >= 0 ? -12 : -16, balloon >= 0 ? -12 : -16);
    DrawTextA(dc, label, -1, &text_rect, DT_LEFT | DT_TOP);
    SelectObject(dc, old_font);
    DeleteObject(font);
    EndPaint(window, &paint);
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        paint_window(window);
        return 0;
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
// screen is read at the overlap's right end, clear of the labels; the
// balloons are shown clear of it.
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

// Whether the system's list has the first window anywhere in front of the
// second.
bool list_has_first_in_front() {
    for (HWND window = GetWindow(windows.first, GW_HWNDNEXT); window; window = GetWindow(window, GW_HWNDNEXT))
        if (window == windows.second) return true;
    return false;
}

// A balloon as a host makes one: a popup window of this thread, hidden
// until its window talks.
HWND create_balloon() {
    const char* class_name = "zarlo-demo-balloon";
    WNDCLASSA balloon_class = {};
    balloon_class.lpfnWndProc = window_proc;
    balloon_class.hInstance = GetModuleHandleA(NULL);
    balloon_class.hCursor = LoadCursorA(NULL, (LPCSTR)IDC_ARROW);
    balloon_class.lpszClassName = class_name;
    if (!RegisterClassA(&balloon_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return NULL;
    return CreateWindowExA(0, class_name, "", WS_POPUP, 0, 0, balloon_width, balloon_height, NULL, NULL,
                           GetModuleHandleA(NULL), NULL);
}

// Shows a balloon at `left`, `top`, above every window, without activating
// it, as a host shows a balloon when its window talks.
void show_balloon(int index, int left, int top) {
    if (!SetWindowPos(windows.balloons[index], HWND_TOP, left, top, balloon_width, balloon_height,
                      SWP_SHOWWINDOW | SWP_NOACTIVATE))
        report_error("cannot show balloon " + std::to_string(index + 1));
}

void hide_balloon(int index) {
    ShowWindow(windows.balloons[index], SW_HIDE);
}

// Which balloons are shown ("1 2", "1", "2" or "-"), each followed by '?'
// where the screen does not show it in front. A balloon is read near its
// lower left corner, clear of its text: where one is shown partly over a
// window of the pair, that is the part over the window.
bool balloons_on_screen(std::string& shown) {
    bool all_in_front = true;
    shown.clear();
    for (int index = 0; index < 2; index++) {
        HWND balloon = windows.balloons[index];
        if (!balloon || !IsWindowVisible(balloon)) continue;
        Placement at = placement_of(balloon);
        bool in_front = screen_colour_at(at.left + 20, at.top + at.height - 20) == balloon_colours[index];
        if (!in_front) all_in_front = false;
        if (!shown.empty()) shown += " ";
        shown += std::to_string(index + 1) + (in_front ? "" : "?");
    }
    if (shown.empty()) shown = "-";
    return all_in_front;
}

// What a row must show: with following on, the same left edge and the first
// window directly behind the second; with following off, the second where it
// was, and after a raise of the first the first in front where the two
// overlap.
// Every shown balloon must show in front wherever it is.
enum Expectation { ExpectLinedUp, ExpectAsBefore, ExpectFirstInFront, ExpectAnything };

int step_number;
bool following;
// Rows of the table being printed whose list column the note under the table
// explains, and the step under which that note was first printed in full.
int rows_with_note;
int step_of_full_note = -1;
int first_noted_step_of_table;

void row(const char* slug, const char* what, Expectation expectation, const PairView& before) {
    handle_waiting_messages();
    // The windows paint, and the window server shows it, before the screen
    // is read.
    GdiFlush();
    wait_handling_messages(NULL, 200);
    PairView now = pair_view();
    std::string balloons;
    bool as_expected = balloons_on_screen(balloons);
    // Where the two overlap, the row is judged by what the screen shows:
    // Wine puts a window that a move uncovers in part on top of the system's
    // list, without a message, while the window server still shows the
    // second in front.
    if (expectation == ExpectLinedUp)
        as_expected = as_expected && now.first.left == now.second.left &&
                      (now.in_front == '-' ? now.first_behind_second : now.in_front == '2');
    bool second_as_before = now.second.left == before.second.left && now.second.top == before.second.top;
    if (expectation == ExpectAsBefore) as_expected = as_expected && second_as_before;
    if (expectation == ExpectFirstInFront) as_expected = as_expected && second_as_before && now.in_front == '1';
    if (!as_expected) unexpected_rows++;
    // The list behind the screen while following is on: the case that
    // table_end explains.
    bool noted = following && !now.first_behind_second && now.in_front == '2' && list_has_first_in_front();
    if (noted && rows_with_note++ == 0) first_noted_step_of_table = step_number;
    char text[300];
    char first_size[24], second_size[24];
    snprintf(first_size, sizeof first_size, "%dx%d", now.first.width, now.first.height);
    snprintf(second_size, sizeof second_size, "%dx%d", now.second.width, now.second.height);
    snprintf(text, sizeof text, "%4d  %-34s %6d %6d  %-9s %6d %6d  %-9s    %-5s             %c         %-6s%s\r\n",
             step_number, what, now.first.left, now.first.top, first_size, now.second.left, now.second.top,
             second_size, now.first_behind_second ? "yes" : noted ? "no *" : "no", now.in_front, balloons.c_str(),
             as_expected ? "" : "  <- not as the module promises");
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
    print("\r\n step  what                                first window             second window            first directly  in front where  balloons\r\n"
          "                                            left    top size         left    top size         behind second   they overlap    shown\r\n");
    rows_with_note = 0;
}

// Under the table's rows, what a reader would otherwise take for a failure.
void table_end() {
    if (rows_with_note == 0) return;
    if (step_of_full_note >= 0) {
        print("\r\n  * As under step " + std::to_string(step_of_full_note) +
              ": the list lags behind the screen after a move of window 1.\r\n");
        return;
    }
    step_of_full_note = first_noted_step_of_table;
    print("\r\n  * The system's window list has window 1 in front of window 2 here, while the screen\r\n"
          "    shows 2 in front. When a move uncovers part of window 1, Wine puts window 1 at the\r\n"
          "    top of its list as it repaints it, and tells no window, so the module hears of no\r\n"
          "    change and makes none; the screen stays as it is. The next change of either window\r\n"
          "    puts 1 directly behind 2 in the list again. Such a row is judged by the screen.\r\n");
}

// A request sent between two tables, which it ends and starts.
void send_between_tables(SaoriModule& module, const char* heading, const std::vector<std::string>& arguments) {
    table_end();
    print(heading);
    send(module, arguments);
    table_header();
}

int run_demo(SaoriModule& module) {
    // Popup windows: no window manager places or decorates them, so the
    // positions on screen are exactly the ones the module sets. Once lined
    // up, the second overlaps the lower part of the first, as a ghost's
    // windows do.
    windows.first = create_plain_window(Placement{80, 60, 420, 260}, window_proc);
    windows.second = create_plain_window(Placement{640, 250, 380, 220}, window_proc);
    // The host makes a balloon for each window after the pair, hidden until
    // that window talks: they stand above both in the system's list.
    windows.balloons[0] = create_balloon();
    windows.balloons[1] = create_balloon();
    if (!windows.first || !windows.second || !windows.balloons[0] || !windows.balloons[1]) {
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
          handle_text(windows.second) + "),\r\nand a balloon of each, hidden for now.\r\n");
    table_header();
    PairView before = pair_view();
    row("start", "start: window 1 in front", ExpectAnything, before);

    print("\r\nA host loads the module and asks for its version:\r\n");
    send(module, {});
    send_between_tables(module, "\r\nThe ghost binds the pair with the host's handle list (^A is byte 0x01):\r\n",
                        {"hwnds", handle_text(windows.first) + "\x01" + handle_text(windows.second)});
    row("bound", "bound: nothing moves yet", ExpectAsBefore, before);

    send_between_tables(module, "\r\nFollowing on:\r\n", {"zarlo"});
    following = true;
    row("following", "following on: 2 lines up with 1", ExpectLinedUp, before);
    move_window(windows.first, 300, 100);
    row("move-first", "window 1 moved to 300,100", ExpectLinedUp, before);
    resize_window(windows.first, 560, 300);
    row("resize-first", "window 1 resized to 560x300", ExpectLinedUp, before);

    table_end();
    print("\r\nThe host shows a balloon beside each window as it talks: windows of its own, which the\r\n"
          "module never binds; the one of window 1 partly over window 1.\r\n");
    table_header();
    Placement first_at = placement_of(windows.first);
    Placement second_at = placement_of(windows.second);
    show_balloon(0, first_at.left + first_at.width - 80, first_at.top + 16);
    show_balloon(1, second_at.left - balloon_width - 20, second_at.top + 40);
    row("talk", "talk: balloons of 1 and 2 shown", ExpectLinedUp, before);
    hide_balloon(0);
    row("talk-1-over", "talk of 1 over: its balloon hidden", ExpectLinedUp, before);

    // The same raise of window 1 twice, each time from 2 in front of 1: with
    // following off the system leaves 1 in front, with it on the module puts
    // 1 behind 2 again. Activation does not restack without a window
    // manager; the raise puts it on top outright, as a click on it would.
    send_between_tables(module,
                        "\r\nThe same raise of window 1, once with following off and once with it on.\r\n"
                        "Following off:\r\n",
                        {"unzarlo"});
    following = false;
    before = pair_view();
    raise_window(windows.first);
    row("raise-unfollowed", "following off: 1 raised, in front", ExpectFirstInFront, before);
    // "zarlo" moves the second window without SWP_NOACTIVATE: the system
    // activates it, which brings it to the top.
    send_between_tables(module, "\r\nFollowing on again:\r\n", {"zarlo"});
    following = true;
    row("following-again", "following on: 2 comes in front", ExpectLinedUp, before);
    raise_window(windows.first);
    row("raise-first", "following on: 1 raised, 2 in front", ExpectLinedUp, before);
    hide_balloon(1);
    row("talk-2-over", "talk of 2 over: its balloon hidden", ExpectLinedUp, before);
    move_window(windows.first, 40, 120);
    row("move-first-again", "window 1 moved to 40,120", ExpectLinedUp, before);
    move_window(windows.second, 700, 480);
    row("move-second", "window 2 moved to 700,480", ExpectLinedUp, before);

    send_between_tables(module, "\r\nFollowing off:\r\n", {"unzarlo"});
    following = false;
    before = pair_view();
    move_window(windows.first, 200, 60);
    row("move-unfollowed", "window 1 moved, 2 stays", ExpectAsBefore, before);
    table_end();

    DestroyWindow(windows.balloons[1]);
    DestroyWindow(windows.balloons[0]);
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
