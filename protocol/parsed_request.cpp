/*
 * Looks up a request header's value by its name.
 */
#include "protocol/request.h"

char* find_header(const ParsedRequest* parsed, const char* name) {
    // Of repeated headers, the first in the text wins.
    for (int32_t i = 0; i < parsed->header_count; i++)
        if (same_text(parsed->header_names[i], name)) return parsed->header_values[i];
    return NULL;
}
