#include "bench/native/pass_on_hook.h"

HHOOK pass_on_hook;

// Compiled as the module is, so that the two procedures differ only in what
// the follow hook does beyond passing the call on.
LRESULT CALLBACK pass_on_hook_proc(int nCode, WPARAM wParam, LPARAM lParam) {
    return CallNextHookEx(pass_on_hook, nCode, wParam, lParam);
}
