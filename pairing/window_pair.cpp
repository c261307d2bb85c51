#include "pairing/window_pair.h"

#include "module/module.h"

WindowPair window_pair;

static bool pair_recorded(void) {
    return window_pair.first_window != NULL || window_pair.second_window != NULL;
}

int32_t bind_pair(HWND first, HWND second) {
    if (pair_recorded() && !unbind_pair()) return 0;
    window_pair.first_window = first;
    window_pair.second_window = second;
    window_pair.following = 0;
    return install_follow_hook();
}

int32_t unbind_pair(void) {
    if (!remove_follow_hook()) return 0;
    window_pair.first_window = NULL;
    window_pair.second_window = NULL;
    return 1;
}

int32_t install_follow_hook(void) {
    if (window_pair.hook) return 0;
    DWORD thread_id = GetWindowThreadProcessId(window_pair.first_window, NULL);
    // Thread 0 would ask for a hook on every thread of the desktop, loading the
    // module into other processes; a first window that names no window gets
    // no hook at all.
    if (thread_id == 0) return 0;
    window_pair.hook = SetWindowsHookExA(WH_CALLWNDPROCRET, follow_hook_proc, module_instance,
                                         thread_id);
    return window_pair.hook ? 1 : 0;
}

int32_t remove_follow_hook(void) {
    if (!window_pair.hook) return 1;
    // The system drops a hook by itself when its thread ends; the handle is
    // then invalid and the hook as gone as if removed here.
    if (!UnhookWindowsHookEx(window_pair.hook) && GetLastError() != ERROR_INVALID_HOOK_HANDLE)
        return 0;
    window_pair.hook = NULL;
    return 1;
}

int32_t start_following(void) {
    if (!window_pair.hook) return 0;
    // Set before the move, so that the change it causes on the hooked thread
    // is followed like any other.
    window_pair.following = 1;
    HWND first = window_pair.first_window;
    HWND second = window_pair.second_window;
    // A minimized window's rectangle is no place to line up with, nor to move
    // to: the pair is lined up once the window is restored.
    if (IsIconic(first) || IsIconic(second)) return 1;
    RECT first_rect;
    RECT second_rect;
    if (GetWindowRect(first, &first_rect) && GetWindowRect(second, &second_rect))
        SetWindowPos(second, HWND_TOP, first_rect.left, second_rect.top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER);
    return 1;
}

int32_t stop_following(void) {
    if (!window_pair.hook) return 0;
    window_pair.following = 0;
    return 1;
}
