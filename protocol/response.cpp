#include "protocol/request.h"

// The header lines that every answer carries. zarlo.dll's answers carry none:
// a status line and the blank line. The build for engines that refuse an
// answer without a charset (zarlo-charset.dll) declares one; the answers are
// ASCII, so the declaration holds whatever charset the request was sent in.
// Chosen when the module is built, never at run time.
#ifdef ZARLO_ANSWERS_DECLARE_CHARSET
#define ANSWER_HEADER_LINES "Charset: UTF-8\r\n"
#else
#define ANSWER_HEADER_LINES ""
#endif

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
        return fixed_response(length_out, "SAORI/1.0 204 No Content\r\n" ANSWER_HEADER_LINES "\r\n");
    case BadRequest:
        return fixed_response(length_out, "SAORI/1.0 400 Bad Request\r\n" ANSWER_HEADER_LINES "\r\n");
    case InternalError:
        break;
    }
    return fixed_response(length_out,
                          "SAORI/1.0 500 Internal Server Error\r\n" ANSWER_HEADER_LINES "\r\n");
}
