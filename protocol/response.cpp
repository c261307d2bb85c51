#include "protocol/request.h"

namespace {

struct FixedResponse {
    const char* text;
    LONG length;  // exact, no terminating NUL
};

// Indexed by ResponseKind.
const FixedResponse fixed_responses[] = {
    {"SAORI/1.0 204 No Content\r\n\r\n", 28},
    {"SAORI/1.0 400 Bad Request\r\n\r\n", 29},
    {"SAORI/1.0 500 Internal Server Error\r\n\r\n", 39},
};

}  // namespace

HGLOBAL make_response(LONG* length_out, ResponseKind kind) {
    const FixedResponse& response = fixed_responses[kind];
    HGLOBAL block = GlobalAlloc(GMEM_FIXED, (SIZE_T)response.length);
    if (!block) {
        *length_out = 0;
        return NULL;
    }
    *length_out = response.length;
    // A fixed block's handle is its address.
    memcpy(block, response.text, (size_t)response.length);
    return block;
}
