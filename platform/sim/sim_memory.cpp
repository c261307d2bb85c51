// Global memory and the process heap, their allocators' counters and fault
// switches, the switches of the hook calls, the processor's features and the
// last error.
#include "platform/sim/sim_world.h"

#include <stdlib.h>
#include <string.h>

using namespace sim_internal;

SimAllocator sim_global_memory;
SimAllocator sim_heap_memory;
SimRefusals sim_hook_installs;
SimRefusals sim_hook_removals;
int sim_processor_lacks_sse2;
int sim_under_wine;

namespace {

// Whether the attempt numbered `number` is one that the switch refuses.
bool switch_refuses(uint32_t number, uint32_t fail_at, int fail_onward) {
    return fail_at != 0 && (number == fail_at || (fail_onward && number > fail_at));
}

bool refuses_next(SimAllocator& allocator, SIZE_T bytes) {
    allocator.allocations++;
    bool refused = bytes > SIM_LARGEST_BLOCK || (bytes == 0 && allocator.refuse_empty) ||
                   switch_refuses(allocator.allocations, allocator.fail_at, allocator.fail_onward);
    if (refused) allocator.refused++;
    return refused;
}

void* allocate(SimAllocator& allocator, std::unordered_set<void*>& live, SIZE_T bytes) {
    if (refuses_next(allocator, bytes)) return NULL;
    void* block = malloc(bytes != 0 ? bytes : 1);
    if (!block) return NULL;
    live.insert(block);
    allocator.live++;
    return block;
}

bool release(SimAllocator& allocator, std::unordered_set<void*>& live, void* block) {
    if (live.erase(block) == 0) {
        allocator.bad_releases++;
        return false;
    }
    free(block);
    allocator.live--;
    return true;
}

}  // namespace

bool sim_internal::refuses_call(SimRefusals& service) {
    service.calls++;
    bool refused = switch_refuses(service.calls, service.fail_at, service.fail_onward);
    if (refused) service.refused++;
    return refused;
}

HGLOBAL GlobalAlloc(UINT, SIZE_T bytes) {
    return allocate(sim_global_memory, world().global_blocks, bytes);
}

HGLOBAL GlobalFree(HGLOBAL block) {
    // A null handle is ignored and answered with null, as the system does.
    if (!block) return NULL;
    return release(sim_global_memory, world().global_blocks, block) ? NULL : block;
}

HANDLE GetProcessHeap(void) {
    return (HANDLE)&sim_heap_memory;
}

LPVOID HeapAlloc(HANDLE heap, DWORD, SIZE_T bytes) {
    if (heap != GetProcessHeap()) return NULL;
    return allocate(sim_heap_memory, world().heap_blocks, bytes);
}

BOOL HeapFree(HANDLE heap, DWORD, LPVOID block) {
    if (heap != GetProcessHeap()) return FALSE;
    return release(sim_heap_memory, world().heap_blocks, block) ? TRUE : FALSE;
}

BOOL IsProcessorFeaturePresent(DWORD feature) {
    // The native build runs on x86-64, where every processor has SSE2.
    return feature == PF_XMMI64_INSTRUCTIONS_AVAILABLE && !sim_processor_lacks_sse2;
}

DWORD GetLastError(void) {
    return world().last_error;
}

void SetLastError(DWORD error) {
    world().last_error = error;
}

// The one module the module asks for is ntdll.dll, and of it only whether it
// exports wine_get_version.
HMODULE GetModuleHandleA(const char* name) {
    return strcmp(name, "ntdll.dll") == 0 ? (HMODULE)0x7000 : NULL;
}

namespace {
intptr_t WINAPI wine_get_version_stand_in(void) {
    return 0;
}
}  // namespace

FARPROC GetProcAddress(HMODULE module, const char* name) {
    if (module != (HMODULE)0x7000 || !sim_under_wine || strcmp(name, "wine_get_version") != 0) return NULL;
    return wine_get_version_stand_in;
}
