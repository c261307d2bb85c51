// The floor: the least that any SAORI/1.0 module, and any WH_CALLWNDPROCRET
// hook, can cost the host. request does only the boundary work that no module
// can skip (take over the host's block as a NUL-terminated scratch text,
// release the block, hand back a fixed response of 28 bytes); the hook only
// passes each call on.
//
// The least hook that follows: on a change of the first window it reads both
// rectangles and moves the second to the first's left edge, asynchronously
// and without activating it, and does nothing else. The least hook that
// follows and restacks does the same and then puts the first window directly
// behind the second the way zarlo does for the benchmark's raises: the host
// raised the first window of a pair that was in front, so the first is at the
// top with the second directly behind it, and raising the second gives the
// very order that putting the first behind it gives, by a call that Wine's
// window server is told of. It raises the second asynchronously too, without
// looking at the order first (the benchmark checks the order that results).
// A second window of another thread is raised by that thread, and under Wine
// the raise holds on the screen only once the host's thread has sent the X
// server what it still holds and handled the exposures it got back; so for
// such a second it makes zarlo's call for that first, a wait for nothing;
// the change of the second window that this causes reaches the hook, which
// passes it on. Like any module's hook they live in the module, so the system
// calls them the way it calls zarlo's.
//
// request_with_tables adds what zarlo's design adds before any parsing: the
// four scratch tables of one request (two line tables of one entry per line,
// two header tables of one entry fewer), taken and released from the process
// heap in zarlo's order. The benchmark tells it the line count.
#include <stdint.h>
#include <string.h>
#include <windows.h>

namespace {

HINSTANCE floor_instance;
HHOOK pass_on_hook;
HHOOK least_follower;
HWND followed_first;
HWND followed_second;
bool second_of_another_thread;
uint32_t table_lines = 1;

const char no_content[] = "SAORI/1.0 204 No Content\r\n\r\n";
const LONG no_content_length = 28;

LRESULT CALLBACK pass_on_hook_proc(int code, WPARAM wParam, LPARAM lParam) {
    return CallNextHookEx(pass_on_hook, code, wParam, lParam);
}

bool first_window_changed(int code, LPARAM lParam) {
    const CWPRETSTRUCT* handled = (const CWPRETSTRUCT*)lParam;
    return code >= 0 && handled->message == WM_WINDOWPOSCHANGED && handled->hwnd == followed_first;
}

void move_second_to_first() {
    RECT first_rect;
    RECT second_rect;
    GetWindowRect(followed_first, &first_rect);
    GetWindowRect(followed_second, &second_rect);
    SetWindowPos(followed_second, NULL, first_rect.left, second_rect.top, 0, 0,
                 SWP_ASYNCWINDOWPOS | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOSIZE);
}

LRESULT CALLBACK least_follower_proc(int code, WPARAM wParam, LPARAM lParam) {
    if (first_window_changed(code, lParam)) move_second_to_first();
    return CallNextHookEx(least_follower, code, wParam, lParam);
}

LRESULT CALLBACK least_restacking_follower_proc(int code, WPARAM wParam, LPARAM lParam) {
    if (first_window_changed(code, lParam)) {
        move_second_to_first();
        if (second_of_another_thread) MsgWaitForMultipleObjectsEx(0, NULL, 0, QS_PAINT, 0);
        SetWindowPos(followed_second, HWND_TOP, 0, 0, 0, 0,
                     SWP_ASYNCWINDOWPOS | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
    }
    return CallNextHookEx(least_follower, code, wParam, lParam);
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) floor_instance = instance;
    return 1;
}

BOOL __cdecl load(HGLOBAL block, LONG) {
    GlobalFree(block);
    return 1;
}

BOOL __cdecl unload(void) {
    return 1;
}

HGLOBAL __cdecl request(HGLOBAL block, LONG* length) {
    uint32_t count = (uint32_t)*length;
    char* text = (char*)HeapAlloc(GetProcessHeap(), 0, (SIZE_T)count + 1);
    if (text) {
        memcpy(text, block, count);
        text[count] = '\0';
    }
    GlobalFree(block);
    HGLOBAL response = GlobalAlloc(GMEM_FIXED, no_content_length);
    if (response) memcpy(response, no_content, no_content_length);
    *length = response ? no_content_length : 0;
    if (text) HeapFree(GetProcessHeap(), 0, text);
    return response;
}

void __cdecl set_table_lines(uint32_t lines) {
    table_lines = lines != 0 ? lines : 1;
}

HGLOBAL __cdecl request_with_tables(HGLOBAL block, LONG* length) {
    HANDLE heap = GetProcessHeap();
    uint32_t count = (uint32_t)*length;
    char* text = (char*)HeapAlloc(heap, 0, (SIZE_T)count + 1);
    if (text) {
        memcpy(text, block, count);
        text[count] = '\0';
    }
    GlobalFree(block);
    void* line_starts = HeapAlloc(heap, 0, table_lines * sizeof(char*));
    void* line_lengths = HeapAlloc(heap, 0, table_lines * sizeof(uint32_t));
    // zarlo asks for one byte for a table of no entries.
    SIZE_T header_bytes = table_lines > 1 ? (table_lines - 1) * sizeof(char*) : 1;
    void* header_names = HeapAlloc(heap, 0, header_bytes);
    void* header_values = HeapAlloc(heap, 0, header_bytes);
    HGLOBAL response = GlobalAlloc(GMEM_FIXED, no_content_length);
    if (response) memcpy(response, no_content, no_content_length);
    *length = response ? no_content_length : 0;
    HeapFree(heap, 0, header_names);
    HeapFree(heap, 0, header_values);
    HeapFree(heap, 0, line_starts);
    HeapFree(heap, 0, line_lengths);
    if (text) HeapFree(heap, 0, text);
    return response;
}

// The do-nothing hook, installed the way the module installs its own: by
// module instance, on one thread.
BOOL __cdecl install_pass_on_hook(DWORD thread_id) {
    if (pass_on_hook) return 0;
    pass_on_hook = SetWindowsHookExA(WH_CALLWNDPROCRET, pass_on_hook_proc, floor_instance, thread_id);
    return pass_on_hook != NULL;
}

BOOL __cdecl remove_pass_on_hook(void) {
    if (!pass_on_hook || !UnhookWindowsHookEx(pass_on_hook)) return 0;
    pass_on_hook = NULL;
    return 1;
}

// With `restacks`, the least hook that follows and restacks; else the one
// that only moves.
BOOL __cdecl install_least_follower(DWORD thread_id, HWND first, HWND second, BOOL restacks) {
    if (least_follower) return 0;
    followed_first = first;
    followed_second = second;
    second_of_another_thread = GetWindowThreadProcessId(second, NULL) != thread_id;
    least_follower = SetWindowsHookExA(
        WH_CALLWNDPROCRET, restacks ? least_restacking_follower_proc : least_follower_proc,
        floor_instance, thread_id);
    return least_follower != NULL;
}

BOOL __cdecl remove_least_follower(void) {
    if (!least_follower || !UnhookWindowsHookEx(least_follower)) return 0;
    least_follower = NULL;
    return 1;
}

}  // extern "C"
