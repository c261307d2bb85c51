#include "protocol/request.h"

#include "pairing/window_pair.h"

// The request-line check is a prefix test: whatever follows the literal on
// the line is not looked at, and a shorter line ends where the literal goes on
// (its NUL differs from the literal's byte there, so nothing past it is read).
// Unrolled over a literal the compiler knows, each byte is one comparison
// with a constant.
static inline bool begins_with(const char* line, const char* literal, size_t literal_length) {
#pragma GCC unroll 32
    for (size_t i = 0; i < literal_length; i++)
        if (line[i] != literal[i]) return false;
    return true;
}

HGLOBAL dispatch_request(ParsedRequest* parsed, LONG* length) {
    if (begins_with(parsed->request_line, "EXECUTE SAORI/1.0", 17))
        return execute_command(parsed, length);
    if (begins_with(parsed->request_line, "GET Version SAORI/1.0", 21))
        return make_response(length, NoContent);
    return make_response(length, BadRequest);
}
