// A small simulated Win32: the types, constants and calls that the module uses,
// with the behaviour it relies on, plus controls for tests (the sim_ names).
//
// What it models:
// - global memory blocks and the process heap, each counting live blocks and
//   able to refuse the N-th allocation (or every one from the N-th on);
// - windows as records with a rectangle, an owning thread and a place in one
//   z-order list (index 0 is the top). Windows that stay on top
//   (WS_EX_TOPMOST) come before all others: a window put directly behind
//   another changes band where its new place is inside the other band, and
//   HWND_TOP raises a window to the top of its own band, as the real system
//   does. A minimized
//   window's rectangle is parked at -32000, -32000 until it is restored;
// - WH_CALLWNDPROCRET hooks per thread. A message handled by a window is
//   handed to the hooks of its thread at once, newest hook first, each passing
//   on through CallNextHookEx. SetWindowPos delivers WM_WINDOWPOSCHANGED this
//   way when it changed something, so a hook procedure that moves windows is
//   re-entered exactly as on the real system;
// - a calling thread: the thread whose message is being handled, else the
//   one a test names. Optionally (sim_post_async_moves), an asynchronous
//   SetWindowPos of another thread's window waits in that thread's queue
//   until the test lets the thread handle it, as on the real system;
// - a log of every window-management and hook call.
#ifndef ZARLO_WIN32_SIM_H
#define ZARLO_WIN32_SIM_H

#include <stddef.h>
#include <stdint.h>

#define WINAPI
#define CALLBACK
#define __cdecl

typedef int BOOL;
typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef int32_t LONG;
typedef size_t SIZE_T;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef void* HANDLE;
typedef void* HGLOBAL;
typedef void* LPVOID;
typedef struct HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
typedef intptr_t(WINAPI* FARPROC)(void);
typedef struct HWND__* HWND;
typedef struct HHOOK__* HHOOK;

typedef LRESULT(CALLBACK* HOOKPROC)(int code, WPARAM wParam, LPARAM lParam);

typedef struct tagRECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
} RECT;

typedef struct tagCWPRETSTRUCT {
    LRESULT lResult;
    LPARAM lParam;
    WPARAM wParam;
    UINT message;
    HWND hwnd;
} CWPRETSTRUCT;

typedef struct tagWINDOWPOS {
    HWND hwnd;
    HWND hwndInsertAfter;
    int x;
    int y;
    int cx;
    int cy;
    UINT flags;
} WINDOWPOS;

#define TRUE 1
#define FALSE 0

#define GMEM_FIXED 0x0000u

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

#define WH_CALLWNDPROCRET 12
#define HC_ACTION 0

#define WM_NULL 0x0000u
#define WM_WINDOWPOSCHANGED 0x0047u

#define SWP_NOSIZE 0x0001u
#define SWP_NOMOVE 0x0002u
#define SWP_NOZORDER 0x0004u
#define SWP_NOACTIVATE 0x0010u
#define SWP_SHOWWINDOW 0x0040u
#define SWP_HIDEWINDOW 0x0080u
#define SWP_ASYNCWINDOWPOS 0x4000u

#define QS_PAINT 0x0020u
#define WAIT_TIMEOUT 258u

#define GW_HWNDLAST 1u
#define GW_HWNDNEXT 2u
#define GW_HWNDPREV 3u

#define GWL_EXSTYLE (-20)
#define WS_EX_TOPMOST 0x00000008L

#define HWND_TOP ((HWND)0)
#define HWND_BOTTOM ((HWND)1)
#define HWND_TOPMOST ((HWND)-1)

#define PF_XMMI64_INSTRUCTIONS_AVAILABLE 10u

#define ERROR_ACCESS_DENIED 5u
#define ERROR_INVALID_WINDOW_HANDLE 1400u
#define ERROR_INVALID_HOOK_HANDLE 1404u

// The platform calls.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
HGLOBAL GlobalFree(HGLOBAL block);
HANDLE GetProcessHeap(void);
LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID block);
BOOL IsProcessorFeaturePresent(DWORD feature);
DWORD GetLastError(void);
void SetLastError(DWORD error);
DWORD GetWindowThreadProcessId(HWND window, DWORD* process_id);
BOOL GetWindowRect(HWND window, RECT* rect);
BOOL SetWindowPos(HWND window, HWND insert_after, int x, int y, int cx, int cy, UINT flags);
// GW_HWNDNEXT and GW_HWNDPREV only: the window directly behind or directly
// in front, from the z-order list.
HWND GetWindow(HWND window, UINT relation);
// GWL_EXSTYLE only, of which WS_EX_TOPMOST is modelled.
LONG GetWindowLongA(HWND window, int index);
HMODULE GetModuleHandleA(const char* name);
FARPROC GetProcAddress(HMODULE module, const char* name);
BOOL IsIconic(HWND window);
BOOL IsWindowVisible(HWND window);
// Waits on no handles only, and never: answers WAIT_TIMEOUT at once. Asked for
// QS_PAINT, it first handles the calling thread's waiting exposures (see
// sim_expose_uncovered).
DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD timeout_ms,
                                  DWORD wake_mask, DWORD flags);
DWORD GetCurrentThreadId(void);
HHOOK SetWindowsHookExA(int kind, HOOKPROC procedure, HINSTANCE module, DWORD thread_id);
BOOL UnhookWindowsHookEx(HHOOK hook);
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);

// ---- Test controls ----

// One allocator's counters and fault switch. The allocation numbered
// fail_at (counting from 1 since the last reset) is refused, and with
// fail_onward every one after it too; fail_at 0 refuses nothing.
typedef struct SimAllocator {
    uint32_t allocations;  // attempts, refused ones included
    uint32_t refused;
    uint32_t fail_at;
    int fail_onward;
    int refuse_empty;      // refuse blocks of zero bytes, as some allocators do
    int32_t live;          // blocks allocated and not yet released
    uint32_t bad_releases; // releases of a block that is not live
} SimAllocator;

extern SimAllocator sim_global_memory;  // GlobalAlloc / GlobalFree
extern SimAllocator sim_heap_memory;    // HeapAlloc / HeapFree

// One system service's calls and fault switch, numbered like an allocator's:
// the call numbered fail_at (from 1 since the last reset) is refused, and with
// fail_onward every one after it too; fail_at 0 refuses nothing. A refusal
// counts in addition to the sim_refuse_ switches below.
typedef struct SimRefusals {
    uint32_t calls;  // attempts, refused ones included
    uint32_t refused;
    uint32_t fail_at;
    int fail_onward;
} SimRefusals;

// SetWindowsHookExA answers null (ERROR_ACCESS_DENIED).
extern SimRefusals sim_hook_installs;
// UnhookWindowsHookEx fails with ERROR_ACCESS_DENIED and the hook stays.
extern SimRefusals sim_hook_removals;

// While set, IsProcessorFeaturePresent denies SSE2, as an old 32-bit
// processor would; otherwise the simulated processor has it.
extern int sim_processor_lacks_sse2;

// While set, the process runs as under Wine: ntdll.dll exports
// wine_get_version.
extern int sim_under_wine;

// Blocks larger than a 32-bit process could ever get are refused.
#define SIM_LARGEST_BLOCK ((SIZE_T)0x7FFFFFFF)

typedef enum SimCallKind {
    SimGetWindowThreadProcessId,
    SimGetWindowRect,
    SimSetWindowPos,
    SimSetWindowsHookExA,
    SimUnhookWindowsHookEx,
    SimCallNextHookEx,
    SimGetWindow,
    SimGetWindowLongA,
    SimIsIconic,
    SimIsWindowVisible,
    SimMsgWaitForMultipleObjectsEx,
} SimCallKind;

typedef struct SimCall {
    SimCallKind kind;
    HWND window;        // the window asked about or moved
    UINT relation;      // GetWindow; the index asked for, GetWindowLongA
    HWND insert_after;  // SetWindowPos
    int x, y, cx, cy;   // SetWindowPos
    UINT flags;         // SetWindowPos; the wake mask, MsgWaitForMultipleObjectsEx
    DWORD thread_id;    // SetWindowsHookExA
    int hook_kind;      // SetWindowsHookExA
    HINSTANCE module;   // SetWindowsHookExA
    HHOOK hook;         // the hook handle passed or returned
    int code;           // CallNextHookEx
    BOOL succeeded;     // the call's own verdict
} SimCall;

// Forget every window, hook, logged call and counter; switches off.
void sim_reset(void);

// Calls logged since the last reset or sim_clear_log, in order.
size_t sim_call_count(void);
const SimCall* sim_call(size_t index);
size_t sim_count_calls(SimCallKind kind);
void sim_clear_log(void);

// Windows. A new window goes on top of the windows that do not stay on top;
// SetWindowPos with HWND_TOPMOST makes it stay on top.
HWND sim_create_window(DWORD thread_id, int left, int top, int width, int height);
// Whether `window` stays on top of the others (WS_EX_TOPMOST).
int sim_stays_on_top(HWND window);
// Minimizes `window` as the system does when the user minimizes it: its
// rectangle goes to where minimized windows are parked, and the change is
// handed to the hooks of its thread. Restoring brings the rectangle back,
// with a change of its own.
void sim_minimize_window(HWND window);
void sim_restore_window(HWND window);
int sim_is_minimized(HWND window);
void sim_destroy_window(HWND window);
int sim_window_exists(HWND window);
RECT sim_window_rect(HWND window);
// The thread that owns `window`, 0 for a handle that names no window.
DWORD sim_window_thread(HWND window);
// Place in the z-order, 0 for the top; -1 for a handle that names no window.
int sim_z_index(HWND window);
// The window at that place in the z-order, null past the last.
HWND sim_window_at(size_t index);
// The window directly behind `window`, null at the bottom; and the one
// directly in front of it, null at the top. Neither is logged.
HWND sim_window_behind(HWND window);
HWND sim_window_in_front(HWND window);
// Hands a message that `window` has handled to the hooks of its thread.
void sim_send_message(HWND window, UINT message);
// A thread that ends loses its windows, each as sim_destroy_window takes it,
// its hooks and what waited in its queues.
void sim_end_thread(DWORD thread_id);

// The thread that calls outside any message handling (the test's own calls);
// 0, the thread of no window, until set.
void sim_set_current_thread(DWORD thread_id);
// While set, an asynchronous SetWindowPos of a window of another thread than
// the calling one only queues the change for that thread, as the real system
// posts it; sim_handle_posted_moves carries out the thread's queue in order,
// on that thread, the changes they cause included.
void sim_post_async_moves(int post);
size_t sim_posted_moves(DWORD thread_id);
void sim_handle_posted_moves(DWORD thread_id);
// While set, every SetWindowPos of an existing window delivers
// WM_WINDOWPOSCHANGED, also when nothing changed, as a system that does not
// suppress notifications of no change would.
void sim_report_every_move(int report);
// While set, a window that a SetWindowPos brings in front of windows that
// overlap it leaves an exposure of the part it uncovered waiting on its
// thread, as the X server under Wine sends one. When the thread handles it
// (sim_handle_exposures, or MsgWaitForMultipleObjectsEx asking for
// QS_PAINT), the window goes directly in front of the first window from the
// top that overlaps that part, unless that one stays on top and it does not,
// without any message: Wine's way of taking the X server's order for its own.
// Exposures are handled in the order they came.
void sim_expose_uncovered(int expose);
void sim_handle_exposures(DWORD thread_id);
// How many exposures wait on the thread.
size_t sim_exposures_waiting(DWORD thread_id);

// What the X server shows under Wine, while set (it replaces the exposures
// of sim_expose_uncovered). The X server keeps its own stacking of the
// windows, a new window on top; Wine changes it only by raising a window to
// its top, and only after a change of that window's place in the list (or
// its showing) leaves no shown window before it in the list. A window raised
// on the X server over others that overlap it gets an exposure of those
// parts, and so do the windows a hidden or destroyed window uncovers; handled,
// an exposure puts its window in the list directly before the first shown
// window above it there that overlaps the exposed part (as long as a window
// that does not stay on top goes no higher than those that do).
void sim_model_wine_screen(int model);
// Hides or shows a window in its place, as SetWindowPos with SWP_HIDEWINDOW
// or SWP_SHOWWINDOW and SWP_NOZORDER does (the flags its WM_WINDOWPOSCHANGED
// carries): a hidden window keeps its place in the list and on the X server,
// and is not seen; a raise of it reaches the X server as a shown window's
// does, and shown again it stays where that left it there.
void sim_show_window(HWND window, int shown);
int sim_is_shown(HWND window);
// The window the X server shows at a point: the highest shown window there
// that is not minimized, null where there is none.
HWND sim_screen_window_at(int x, int y);
// Whether the X server has `back` below `front`.
int sim_screen_has_below(HWND back, HWND front);
// The X server's stacking from the top, hidden windows included: the window
// at `index`, null past the last.
HWND sim_screen_window(size_t index);
// Each window whose place in the list or on the X server changed since the
// last reset, in order (made, destroyed, restacked in the list, raised on
// the X server, or put back in the list by its exposure): the one at
// `index`, null past the last.
HWND sim_restacked_window(size_t index);

// Hooks.
size_t sim_live_hooks(void);
size_t sim_hooks_on_thread(DWORD thread_id);
// Whether `hook` is installed, and on which thread.
int sim_hook_installed(HHOOK hook, DWORD* thread_id);
// How many times hook procedures were called by the system (not through
// CallNextHookEx).
size_t sim_hook_deliveries(void);
// While set, `watcher` is called with each message handed to the hooks of a
// thread, before the first of them sees it: a test's look at the desktop as
// the hooks find it. Null stops it; sim_reset forgets it.
typedef void (*SimDeliveryWatcher)(void* context, HWND window, UINT message);
void sim_watch_deliveries(SimDeliveryWatcher watcher, void* context);
// How deeply deliveries were nested inside one another at most. A hook that
// re-enters itself without end is stopped at 100: from then on, until the
// next reset, nothing is delivered and this answers 101.
size_t sim_deepest_delivery(void);
// While set, SetWindowsHookExA answers null.
void sim_refuse_hooks(int refuse);
// While non-zero, UnhookWindowsHookEx fails with this error code.
void sim_refuse_unhooks(DWORD error);
// What CallNextHookEx answers when no older hook is left to call.
void sim_set_chain_result(LRESULT result);

#endif
