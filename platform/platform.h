// The module's one door to the platform: the real Win32 API on Windows, our
// simulation of the part of it that the module uses everywhere else.
#ifndef ZARLO_PLATFORM_H
#define ZARLO_PLATFORM_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include "platform/sim/win32_sim.h"
#endif

// Whether the processor has SSE2, with which the parser compares sixteen
// bytes at a time. Every processor that 64-bit Windows, or Windows 8 or later,
// runs on has it; an older 32-bit one may not.
static inline bool processor_has_sse2(void) {
#ifdef _WIN32
    // The answer cannot change while the process runs, and each question is
    // a call into the system, so it is asked once and kept: 0 until asked,
    // then 1 without SSE2, 2 with it. Two threads that ask at the same time
    // both write the same word whole.
    static LONG answer;
    if (answer == 0) answer = IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE) ? 2 : 1;
    return answer == 2;
#else
    // The simulation answers from a test switch, so it is asked every time.
    return IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE) != 0;
#endif
}

// Whether the module runs under Wine, whose ntdll alone exports
// wine_get_version: there the window server is told of a change of stacking
// only as a raise to the top.
static inline bool wine_exports_its_version(void) {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != NULL && GetProcAddress(ntdll, "wine_get_version") != NULL;
}

static inline bool runs_under_wine(void) {
#ifdef _WIN32
    // Asked once and kept, as above: the system cannot change under us.
    static LONG answer;
    if (answer == 0) answer = wine_exports_its_version() ? 2 : 1;
    return answer == 2;
#else
    // The simulation answers from a test switch, so it is asked every time.
    return wine_exports_its_version();
#endif
}

// Scratch memory comes from the process heap, which needs no run-time library
// start-up and is there for every exported function. A function that takes
// scratch memory asks for the heap once and passes it on: under Wine the
// question costs about as much as comparing a dozen bytes. A table of zero
// entries still asks for one byte, so that a null answer always means
// failure.
static inline HANDLE scratch_heap(void) {
    return GetProcessHeap();
}

static inline void* scratch_alloc(HANDLE heap, size_t bytes) {
    return HeapAlloc(heap, 0, bytes != 0 ? bytes : 1);
}

static inline void scratch_free(HANDLE heap, void* block) {
    HeapFree(heap, 0, block);
}

// A table of `entries` entries, or null when it cannot be had, a size that does
// not fit the address space included.
static inline void* scratch_table(HANDLE heap, uint32_t entries, size_t entry_size) {
    if (entries > SIZE_MAX / entry_size) return NULL;
    return scratch_alloc(heap, (size_t)entries * entry_size);
}

#endif
