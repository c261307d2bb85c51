// The module's scratch memory placed where a read past any of its blocks is
// seen. Under Wine there is no AddressSanitizer, and a block of the process
// heap has other blocks, or the heap's own bookkeeping, after it: a read of a
// byte or two too many answers nothing wrong and goes unnoticed.
//
// While a PageEndHeap lives, the module's imports of HeapAlloc and HeapFree
// lead to it. Each block that the module asks of the process heap then ends
// where a page ends, and the page after it cannot be read or written; the
// first access there is recorded, the page is made readable, and the module
// carries on, so that the test goes on to report what was read. Blocks of any
// other heap, and blocks that the process heap gave before, go to the system
// as ever.
#ifndef ZARLO_TESTS_WIN32_PAGE_END_HEAP_H
#define ZARLO_TESTS_WIN32_PAGE_END_HEAP_H

#include <windows.h>

#include <string>

class PageEndHeap {
public:
    // With a null module, only the guard of the blocks that allocate() places.
    explicit PageEndHeap(HMODULE module);
    ~PageEndHeap();  // the module's imports as they were, and every block released
    PageEndHeap(const PageEndHeap&) = delete;
    PageEndHeap& operator=(const PageEndHeap&) = delete;

    // Whether both imports were found and lead here.
    bool installed() const { return installed_; }

    // The blocks placed since the start, and those not yet released.
    unsigned blocks_placed() const;
    unsigned blocks_live() const;

    // Each access past a placed block since the last call, one line each:
    // how far past the block's end it was, and the block's size. Empty when
    // there was none.
    std::string take_accesses_past_a_block();

    // A block placed as the module's would be, for a test of the guard itself.
    static void* allocate(SIZE_T bytes);
    static void release(void* block);

private:
    HMODULE module_;
    void* vectored_handler_ = nullptr;
    bool installed_ = false;
};

#endif
