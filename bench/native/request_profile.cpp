// Sends requests through the module's request entry point on the simulated
// desktop, for a profile of the request path:
//
//   valgrind --tool=callgrind build/native/request_profile typical|version|large|large-1m [count]
//
// large and large-1m are requests of exactly 64 KiB and 1 MiB, the usual
// headers and then argument lines of 64 bytes each, as the benchmark's large
// requests under Wine are.
// The simulation's own allocator and log show up in the profile too; read
// the module's functions (exclusive counts) against each other.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "bench/large_request.h"
#include "module/module.h"
#include "pairing/window_pair.h"

static std::string text_of(const char* kind) {
    std::string head = "EXECUTE SAORI/1.0\r\nCharset: Shift_JIS\r\nSender: host\r\nSecurityLevel: local\r\n";
    if (strcmp(kind, "typical") == 0)
        return head + "Argument0: unzarlo\r\nArgument1: 123\r\nArgument2: 456\r\n\r\n";
    if (strcmp(kind, "version") == 0)
        return "GET Version SAORI/1.0\r\nCharset: Shift_JIS\r\nSender: host\r\nSecurityLevel: local\r\n\r\n";
    if (strcmp(kind, "large") == 0) return large_request(64 * 1024);
    if (strcmp(kind, "large-1m") == 0) return large_request(1024 * 1024);
    return std::string();
}

int main(int argc, char** argv) {
    std::string text = argc > 1 ? text_of(argv[1]) : std::string();
    if (text.empty()) {
        fprintf(stderr, "usage: request_profile typical|version|large|large-1m [count]\n");
        return 2;
    }
    int count = argc > 2 ? atoi(argv[2]) : 1000;
    DllMain((HINSTANCE)(uintptr_t)0x10000000, DLL_PROCESS_ATTACH, NULL);
    // A bound pair, so that "unzarlo" is answered 204.
    HWND first = sim_create_window(100, 100, 100, 300, 200);
    HWND second = sim_create_window(100, 500, 100, 300, 200);
    if (bind_pair(first, second) != 1) return 1;
    for (int i = 0; i < count; i++) {
        HGLOBAL block = GlobalAlloc(GMEM_FIXED, text.size());
        memcpy(block, text.data(), text.size());
        LONG length = (LONG)text.size();
        HGLOBAL response = request(block, &length);
        if (!response || length != 28) return 1;
        GlobalFree(response);
        sim_clear_log();
    }
    printf("%d requests of %zu bytes\n", count, text.size());
    return 0;
}
