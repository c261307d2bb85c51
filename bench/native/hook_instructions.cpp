// Hands `messages` WM_NULL messages each to a window hooked by the follow hook
// and to one hooked by a procedure that only passes the call on, on the
// simulated desktop. Run under callgrind, the two procedures' own (exclusive)
// instruction counts divided by `messages` are what each costs per message.
//
//   hook_instructions on|off [messages]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bench/native/pass_on_hook.h"
#include "pairing/window_pair.h"

int main(int argc, char** argv) {
    if (argc < 2 || (strcmp(argv[1], "on") != 0 && strcmp(argv[1], "off") != 0)) {
        fprintf(stderr, "usage: hook_instructions on|off [messages]\n");
        return 2;
    }
    int messages = argc > 2 ? atoi(argv[2]) : 10000;
    const DWORD zarlo_thread = 100;
    const DWORD pass_on_thread = 200;
    HWND first = sim_create_window(zarlo_thread, 100, 100, 300, 200);
    HWND second = sim_create_window(zarlo_thread, 500, 100, 300, 200);
    HWND passed = sim_create_window(pass_on_thread, 100, 400, 300, 200);
    if (bind_pair(first, second) != 1) return 1;
    if (strcmp(argv[1], "on") == 0 && start_following() != 1) return 1;
    pass_on_hook = SetWindowsHookExA(WH_CALLWNDPROCRET, pass_on_hook_proc, NULL, pass_on_thread);
    if (!pass_on_hook) return 1;
    for (int i = 0; i < messages; i++) {
        sim_send_message(first, WM_NULL);
        sim_send_message(passed, WM_NULL);
    }
    printf("%d messages each\n", messages);
    return 0;
}
