#include "protocol/request.h"

#include "pairing/window_pair.h"

// The request-line check is a prefix test (begins_with): whatever follows the
// literal on the line is not looked at.
HGLOBAL dispatch_request(ParsedRequest* parsed, LONG* length) {
    if (begins_with(parsed->request_line, "EXECUTE SAORI/1.0", 17))
        return execute_command(parsed, length);
    if (begins_with(parsed->request_line, "GET Version SAORI/1.0", 21))
        return make_response(length, NoContent);
    return make_response(length, BadRequest);
}
