#include "module/module.h"

#include "protocol/request.h"

// Takes over a host block: copies its `length` bytes into a scratch text with
// a NUL after them and releases the block, whether or not the copy could be
// made. The block is fixed memory, so its handle is its address. Answers null
// when the scratch text cannot be had, a count whose +1 wraps included.
static char* take_host_block(HANDLE heap, HGLOBAL block, uint32_t length) {
    char* text = length < UINT32_MAX ? (char*)scratch_alloc(heap, (size_t)length + 1) : NULL;
    if (text) {
        // A host with nothing to send may pass no block at all, and memcpy
        // must not be given a null source even for no bytes.
        if (length != 0) memcpy(text, block, length);
        text[length] = '\0';
    }
    GlobalFree(block);
    return text;
}

BOOL __cdecl load(HGLOBAL block, LONG length) {
    HANDLE heap = scratch_heap();
    char* text = take_host_block(heap, block, (uint32_t)length);
    // The module needs nothing from the text, so it is ready all the same:
    // load still answers as it always does, with an empty text handed on.
    if (!text) return on_load("", 0);
    BOOL result = on_load(text, (uint32_t)length);
    scratch_free(heap, text);
    return result;
}

BOOL __cdecl unload(void) {
    return on_unload();
}

HGLOBAL __cdecl request(HGLOBAL block, LONG* length) {
    HANDLE heap = scratch_heap();
    char* text = take_host_block(heap, block, (uint32_t)*length);
    // A request that could not be read in is the module's failure, answered
    // as one so that the host still gets a well-formed SAORI/1.0 response.
    if (!text) return make_response(length, InternalError);
    HGLOBAL response = on_request(text, length);
    scratch_free(heap, text);
    return response;
}
