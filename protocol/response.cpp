#include "protocol/request.h"

// The response `text`, whose length the compiler knows, in a new fixed block.
// With the length known, the copy is a few moves rather than a call into the
// C run-time.
template <size_t text_size>
static inline HGLOBAL fixed_response(LONG* length_out, const char (&text)[text_size]) {
    const LONG length = (LONG)text_size - 1;  // exact, no terminating NUL
    HGLOBAL block = GlobalAlloc(GMEM_FIXED, (SIZE_T)length);
    if (!block) {
        *length_out = 0;
        return NULL;
    }
    *length_out = length;
    // A fixed block's handle is its address.
    memcpy(block, text, (size_t)length);
    return block;
}

HGLOBAL make_response(LONG* length_out, ResponseKind kind) {
    switch (kind) {
    case NoContent:
        return fixed_response(length_out, "SAORI/1.0 204 No Content\r\n\r\n");
    case BadRequest:
        return fixed_response(length_out, "SAORI/1.0 400 Bad Request\r\n\r\n");
    case InternalError:
        break;
    }
    return fixed_response(length_out, "SAORI/1.0 500 Internal Server Error\r\n\r\n");
}
