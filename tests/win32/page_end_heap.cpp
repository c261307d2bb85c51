#include "tests/win32/page_end_heap.h"

#include <stdio.h>
#include <string.h>

namespace {

// A block placed at the end of its pages, and the page after them.
struct PlacedBlock {
    BYTE* block;   // null for a free entry
    SIZE_T bytes;
    BYTE* region;  // what VirtualAlloc gave: the block's pages, then the guard
    BYTE* guard;
};

// An access past a block, as the exception handler saw it.
struct AccessPast {
    SIZE_T block_bytes;
    SIZE_T after_end;  // 1 for the first byte after the block
    bool write;
};

// One request holds a few blocks at a time; the tables are fixed, so that
// the exception handler allocates nothing.
PlacedBlock placed[64];
AccessPast accesses[16];
unsigned access_count;
unsigned placed_count;
unsigned live_count;

typedef LPVOID(WINAPI* HeapAllocFunction)(HANDLE, DWORD, SIZE_T);
typedef BOOL(WINAPI* HeapFreeFunction)(HANDLE, DWORD, LPVOID);
HeapAllocFunction system_heap_alloc;
HeapFreeFunction system_heap_free;

SIZE_T page_size() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
}

// The entry of a placed block; of a free entry for null.
PlacedBlock* placed_block(const void* block) {
    for (PlacedBlock& entry : placed)
        if (entry.block == block) return &entry;
    return nullptr;
}

LPVOID WINAPI page_end_heap_alloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
    if (heap != GetProcessHeap()) return system_heap_alloc(heap, flags, bytes);
    // Fresh pages hold zeros, as HEAP_ZERO_MEMORY asks.
    return PageEndHeap::allocate(bytes);
}

BOOL WINAPI page_end_heap_free(HANDLE heap, DWORD flags, LPVOID block) {
    if (heap != GetProcessHeap() || !block || !placed_block(block))
        return system_heap_free(heap, flags, block);
    PageEndHeap::release(block);
    return TRUE;
}

// An access violation in a guard page: recorded, and let through by making
// the page readable and writable, so that the instruction runs again and
// the code under test goes on.
LONG CALLBACK on_access_violation(EXCEPTION_POINTERS* exception) {
    const EXCEPTION_RECORD* record = exception->ExceptionRecord;
    if (record->ExceptionCode != EXCEPTION_ACCESS_VIOLATION || record->NumberParameters < 2)
        return EXCEPTION_CONTINUE_SEARCH;
    BYTE* address = (BYTE*)record->ExceptionInformation[1];
    for (PlacedBlock& entry : placed) {
        if (!entry.block || address < entry.guard || address >= entry.guard + page_size()) continue;
        if (access_count < sizeof accesses / sizeof accesses[0])
            accesses[access_count] = {entry.bytes, (SIZE_T)(address - entry.guard) + 1,
                                      record->ExceptionInformation[0] == 1};
        access_count++;
        DWORD old_protection;
        VirtualProtect(entry.guard, page_size(), PAGE_READWRITE, &old_protection);
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

// The slot of the module's import table through which it calls `function`
// of `dll`, or null.
void** import_slot(HMODULE module, const char* dll, const char* function) {
    BYTE* base = (BYTE*)module;
    const IMAGE_NT_HEADERS* headers =
        (const IMAGE_NT_HEADERS*)(base + ((const IMAGE_DOS_HEADER*)base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports =
        headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return nullptr;
    for (const IMAGE_IMPORT_DESCRIPTOR* descriptor =
             (const IMAGE_IMPORT_DESCRIPTOR*)(base + imports.VirtualAddress);
         descriptor->Name != 0; descriptor++) {
        if (_stricmp((const char*)(base + descriptor->Name), dll) != 0) continue;
        // The names stay in the lookup table; the address table holds what
        // the loader bound.
        if (descriptor->OriginalFirstThunk == 0) return nullptr;
        const IMAGE_THUNK_DATA* names = (const IMAGE_THUNK_DATA*)(base + descriptor->OriginalFirstThunk);
        IMAGE_THUNK_DATA* slots = (IMAGE_THUNK_DATA*)(base + descriptor->FirstThunk);
        for (; names->u1.AddressOfData != 0; names++, slots++) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const IMAGE_IMPORT_BY_NAME* by_name =
                (const IMAGE_IMPORT_BY_NAME*)(base + names->u1.AddressOfData);
            if (strcmp((const char*)by_name->Name, function) == 0) return (void**)&slots->u1.Function;
        }
    }
    return nullptr;
}

void* swap_slot(void** slot, void* replacement) {
    DWORD protection;
    VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection);
    void* before = *slot;
    *slot = replacement;
    VirtualProtect(slot, sizeof *slot, protection, &protection);
    FlushInstructionCache(GetCurrentProcess(), slot, sizeof *slot);
    return before;
}

}  // namespace

void* PageEndHeap::allocate(SIZE_T bytes) {
    PlacedBlock* entry = placed_block(nullptr);
    if (!entry) return nullptr;
    SIZE_T page = page_size();
    SIZE_T pages = bytes == 0 ? 1 : (bytes + page - 1) / page;
    BYTE* region = (BYTE*)VirtualAlloc(NULL, (pages + 1) * page, MEM_RESERVE | MEM_COMMIT,
                                       PAGE_READWRITE);
    if (!region) return nullptr;
    BYTE* guard = region + pages * page;
    DWORD old_protection;
    if (!VirtualProtect(guard, page, PAGE_NOACCESS, &old_protection)) {
        VirtualFree(region, 0, MEM_RELEASE);
        return nullptr;
    }
    *entry = {guard - bytes, bytes, region, guard};
    placed_count++;
    live_count++;
    return entry->block;
}

void PageEndHeap::release(void* block) {
    PlacedBlock* entry = block ? placed_block(block) : nullptr;
    if (!entry) return;
    VirtualFree(entry->region, 0, MEM_RELEASE);
    *entry = {};
    live_count--;
}

PageEndHeap::PageEndHeap(HMODULE module) : module_(module) {
    memset(placed, 0, sizeof placed);
    access_count = 0;
    placed_count = 0;
    live_count = 0;
    vectored_handler_ = AddVectoredExceptionHandler(1, on_access_violation);
    if (!module) return;
    void** alloc_slot = import_slot(module, "kernel32.dll", "HeapAlloc");
    void** free_slot = import_slot(module, "kernel32.dll", "HeapFree");
    if (!vectored_handler_ || !alloc_slot || !free_slot) return;
    system_heap_alloc = (HeapAllocFunction)swap_slot(alloc_slot, (void*)page_end_heap_alloc);
    system_heap_free = (HeapFreeFunction)swap_slot(free_slot, (void*)page_end_heap_free);
    installed_ = true;
}

PageEndHeap::~PageEndHeap() {
    if (installed_) {
        swap_slot(import_slot(module_, "kernel32.dll", "HeapAlloc"), (void*)system_heap_alloc);
        swap_slot(import_slot(module_, "kernel32.dll", "HeapFree"), (void*)system_heap_free);
    }
    for (PlacedBlock& entry : placed)
        if (entry.block) release(entry.block);
    if (vectored_handler_) RemoveVectoredExceptionHandler(vectored_handler_);
}

unsigned PageEndHeap::blocks_placed() const {
    return placed_count;
}

unsigned PageEndHeap::blocks_live() const {
    return live_count;
}

std::string PageEndHeap::take_accesses_past_a_block() {
    std::string lines;
    for (unsigned i = 0; i < access_count && i < sizeof accesses / sizeof accesses[0]; i++) {
        char line[128];
        snprintf(line, sizeof line, "%s of byte %lu after the end of a block of %lu bytes\n",
                 accesses[i].write ? "a write" : "a read", (unsigned long)accesses[i].after_end,
                 (unsigned long)accesses[i].block_bytes);
        lines += line;
    }
    if (access_count > sizeof accesses / sizeof accesses[0]) lines += "and more\n";
    access_count = 0;
    return lines;
}
