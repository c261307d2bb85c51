// What the fuzz targets share: a freshly mapped module on an empty simulated
// desktop for every input, a check that stops the run on the first broken
// invariant, and the module's three fixed answers.
#ifndef ZARLO_FUZZ_FUZZ_SUPPORT_H
#define ZARLO_FUZZ_FUZZ_SUPPORT_H

#include <stdio.h>
#include <stdlib.h>

#include "module/module.h"
#include "pairing/window_pair.h"
#include "platform/platform.h"

// A broken invariant aborts, so that libFuzzer keeps the input that broke it.
#define FUZZ_CHECK(condition)                                                          \
    do {                                                                               \
        if (!(condition)) {                                                            \
            fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__,       \
                    #condition);                                                       \
            abort();                                                                   \
        }                                                                              \
    } while (0)

// Threads of the simulated desktop: the host's window thread and another one.
constexpr DWORD kFuzzHostThread = 100;
constexpr DWORD kFuzzOtherThread = 200;

inline void fresh_process(void) {
    sim_reset();
    window_pair = WindowPair();
    module_instance = NULL;
    DllMain((HINSTANCE)(uintptr_t)0x10000000u, DLL_PROCESS_ATTACH, NULL);
}

// A fixed block holding `size` bytes, as hosts send them.
inline HGLOBAL fuzz_host_block(const uint8_t* data, size_t size) {
    HGLOBAL block = GlobalAlloc(GMEM_FIXED, size);
    FUZZ_CHECK(block != NULL);
    if (size) memcpy(block, data, size);
    return block;
}

// The kind of a response block of `length` bytes, or -1 when it is none of
// the three fixed answers.
inline int fixed_answer_kind(HGLOBAL response, LONG length) {
    static const struct {
        const char* text;
        LONG length;
    } answers[] = {
        {"SAORI/1.0 204 No Content\r\n\r\n", 28},
        {"SAORI/1.0 400 Bad Request\r\n\r\n", 29},
        {"SAORI/1.0 500 Internal Server Error\r\n\r\n", 39},
    };
    for (int kind = 0; kind < 3; kind++)
        if (length == answers[kind].length &&
            memcmp(response, answers[kind].text, (size_t)length) == 0)
            return kind;
    return -1;
}

#endif
