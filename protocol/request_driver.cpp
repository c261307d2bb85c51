#include "protocol/request.h"

// One request from its scratch text to its response block: the parser cuts
// the text and hands the parsed request to dispatch_request, whose block
// comes back through the context.
HGLOBAL on_request(char* text, LONG* length) {
    RequestContext context = {length, NULL};
    if (split_message(text, (uint32_t)*length, crlf_break, collect_headers, &context) != 0)
        return make_response(length, BadRequest);
    return context.response;
}
