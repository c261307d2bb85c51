// The two windows kept together, the hook that keeps them so, and the
// commands that drive both.
//
// Operations answer 1 for success and 0 for failure.
#ifndef ZARLO_PAIRING_WINDOW_PAIR_H
#define ZARLO_PAIRING_WINDOW_PAIR_H

#include "platform/platform.h"
#include "protocol/request.h"

// The process-wide record, all zero when the library is mapped. Each field is
// one 32-bit word, written whole by the request thread and read whole by the
// hook procedure on the first window's thread, so no lock is needed. Both
// window fields are set together and cleared together.
struct WindowPair {
    int32_t following;  // 1 while following is on, else 0
    HWND first_window;  // hooked, kept directly behind the second
    HWND second_window;
    HHOOK hook;         // non-null exactly while the follow hook is installed
};

extern WindowPair window_pair;

int32_t bind_pair(HWND first, HWND second);
int32_t unbind_pair(void);
int32_t install_follow_hook(void);
int32_t remove_follow_hook(void);
int32_t start_following(void);
int32_t stop_following(void);

// The WH_CALLWNDPROCRET hook procedure, installed on the first window's thread.
LRESULT CALLBACK follow_hook_proc(int nCode, WPARAM wParam, LPARAM lParam);

// ---- Command interpreter ----

// Carries out the command in Argument0 and answers with its response block.
HGLOBAL execute_command(ParsedRequest* parsed, LONG* length_out);

// Decimal text, signed or unsigned, to a handle, wrapping modulo 2^32.
HWND parse_handle(const char* text);

#endif
