#include "protocol/request.h"

int32_t crlf_break(const char* text, uint32_t length, uint32_t position, uint32_t* width_out) {
    if (position + 1 < length && text[position] == '\r' && text[position + 1] == '\n') {
        *width_out = 2;
        return 1;
    }
    *width_out = 1;
    // A last line without CR LF ends with the text, all its bytes kept.
    return position == length ? 1 : 0;
}

// Moves the scan on by `width`; false once it has passed the end. Tested as
// a distance so that a position near the top of the 32-bit range cannot wrap.
static bool advance(uint32_t* position, uint32_t width, uint32_t length) {
    if (width > length - *position) return false;
    *position += width;
    return true;
}

// The first CR LF pair at or after *position, else the end of the text: the
// break that asking crlf_break at every position from there would meet
// first. A pair can never overlap another (its LF cannot start one), so the
// pairs are simply every CR LF in the text, and a scan for CR finds them
// without a call per byte.
static int32_t find_crlf_break(const char* text, uint32_t length, uint32_t* position,
                               uint32_t* width) {
    uint32_t from = *position;
    while (length - from >= 2) {
        // Only a CR before the last byte can start a pair.
        const char* cr = (const char*)memchr(text + from, '\r', length - 1 - from);
        if (!cr) break;
        from = (uint32_t)(cr - text);
        if (text[from + 1] == '\n') {
            *position = from;
            *width = 2;
            return 1;
        }
        from++;
    }
    *position = length;
    *width = 1;
    return 1;
}

// Moves *position on to the first place from there where `break_test` ends a
// line, asking it about each position in turn: 1 with *width the break's
// width, or 0 once the scan has passed the end without a break.
static int32_t find_break(const char* text, uint32_t length, BreakTest break_test,
                          uint32_t* position, uint32_t* width) {
    if (break_test == crlf_break) return find_crlf_break(text, length, position, width);
    for (;;) {
        if (break_test(text, length, *position, width)) return 1;
        if (!advance(position, *width, length)) return 0;
    }
}

int32_t split_message(char* text, uint32_t length, BreakTest break_test, LineConsumer consumer,
                      void* context) {
    uint32_t line_count = 0;
    uint32_t position = 0;
    uint32_t width = 1;
    while (find_break(text, length, break_test, &position, &width)) {
        line_count++;
        if (!advance(&position, width, length)) break;
    }
    if (line_count > INT32_MAX) return -1;

    char** line_starts = (char**)scratch_table(line_count, sizeof(char*));
    uint32_t* line_lengths = (uint32_t*)scratch_table(line_count, sizeof(uint32_t));
    if (!line_starts || !line_lengths) {
        if (line_starts) scratch_free(line_starts);
        if (line_lengths) scratch_free(line_lengths);
        return -1;
    }

    // Nothing writes to the text between the passes, so this one meets the
    // same breaks and fills the tables exactly.
    uint32_t line_start = 0;
    uint32_t line_index = 0;
    position = 0;
    while (find_break(text, length, break_test, &position, &width)) {
        line_starts[line_index] = text + line_start;
        line_lengths[line_index] = position - line_start;
        line_index++;
        if (!advance(&position, width, length)) break;
        line_start = position;
    }

    int32_t result = consumer((int32_t)line_count, line_starts, line_lengths, context);
    scratch_free(line_starts);
    scratch_free(line_lengths);
    return result;
}

int32_t collect_headers(int32_t line_count, char** line_starts, const uint32_t* line_lengths,
                        void* context) {
    RequestContext* request = (RequestContext*)context;
    uint32_t header_capacity = (uint32_t)line_count - 1;
    char** header_names = (char**)scratch_table(header_capacity, sizeof(char*));
    char** header_values = (char**)scratch_table(header_capacity, sizeof(char*));
    if (!header_names || !header_values) {
        if (header_names) scratch_free(header_names);
        if (header_values) scratch_free(header_values);
        return -1;
    }

    ParsedRequest parsed;
    line_starts[0][line_lengths[0]] = '\0';
    parsed.request_line = line_starts[0];
    parsed.header_count = 0;
    parsed.header_names = header_names;
    parsed.header_values = header_values;

    // Every line after the request line is looked at, those after the blank
    // line included; a line without a colon is skipped and left as it is.
    for (int32_t i = 1; i < line_count; i++) {
        char* line = line_starts[i];
        char* line_end = line + line_lengths[i];
        char* colon = (char*)memchr(line, ':', line_lengths[i]);
        if (!colon) continue;
        *colon = '\0';
        char* value = colon + 1;
        while (value < line_end && *value == ' ') value++;
        *line_end = '\0';
        header_names[parsed.header_count] = line;
        header_values[parsed.header_count] = value;
        parsed.header_count++;
    }

    request->response = dispatch_request(&parsed, request->length);
    scratch_free(header_names);
    scratch_free(header_values);
    return 0;
}
