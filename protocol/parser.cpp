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

int32_t split_message(char* text, uint32_t length, BreakTest break_test, LineConsumer consumer,
                      void* context) {
    uint32_t line_count = 0;
    uint32_t position = 0;
    uint32_t width = 1;
    do {
        line_count += (uint32_t)break_test(text, length, position, &width);
    } while (advance(&position, width, length));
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
    do {
        if (break_test(text, length, position, &width)) {
            line_starts[line_index] = text + line_start;
            line_lengths[line_index] = position - line_start;
            line_index++;
            line_start = position + width;
        }
    } while (advance(&position, width, length));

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
