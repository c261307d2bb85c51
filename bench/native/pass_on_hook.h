// The least that any WH_CALLWNDPROCRET hook procedure can do: pass the call on.
#ifndef ZARLO_BENCH_NATIVE_PASS_ON_HOOK_H
#define ZARLO_BENCH_NATIVE_PASS_ON_HOOK_H

#include "platform/platform.h"

extern HHOOK pass_on_hook;
LRESULT CALLBACK pass_on_hook_proc(int nCode, WPARAM wParam, LPARAM lParam);

#endif
