// From the bytes of one request to its response block.
//
// A request is cut in place: the parser writes NUL bytes into the writable
// scratch text and every text it hands on points into it. Nothing is copied.
//
// Return convention of the parser: 0 for success, -1 when a scratch table
// cannot be obtained.
#ifndef ZARLO_PROTOCOL_REQUEST_H
#define ZARLO_PROTOCOL_REQUEST_H

#include "platform/platform.h"

// ---- Texts ----

// Whether two NUL-terminated texts hold the same bytes, case and all. The
// names and words compared are a few bytes long and mostly differ in their
// first byte, where a call into the C runtime costs more than comparing.
static inline bool same_text(const char* text, const char* other) {
    for (; *text == *other; text++, other++)
        if (*text == '\0') return true;
    return false;
}

// Whether a NUL-terminated text begins with the first `literal_length` bytes
// of `literal`. They are compared one by one, up to the first that differs,
// so a shorter text ends at its own NUL (which differs from the literal's
// byte there) and nothing past it is read. Unrolled over a literal that the
// compiler knows, each byte is one comparison with a constant.
static inline bool begins_with(const char* text, const char* literal, size_t literal_length) {
#pragma GCC unroll 32
    for (size_t i = 0; i < literal_length; i++)
        if (text[i] != literal[i]) return false;
    return true;
}

// Whether a NUL-terminated text is exactly `literal`: it begins with the
// literal's bytes and its NUL.
template <size_t literal_size>
static inline bool is_literal(const char* text, const char (&literal)[literal_size]) {
    return begins_with(text, literal, literal_size);
}

// ---- Parsed request and header lookup ----

// One request, valid only while it is being answered: every text lies in the
// scratch text, and the tables belong to collect_headers.
struct ParsedRequest {
    const char* request_line;  // the first line, without its CR LF
    int32_t header_count;
    char** header_names;       // entry i: name of header i
    char** header_values;      // entry i: value of header i, writable
};

// The value of the first header named exactly `name`, or null.
char* find_header(const ParsedRequest* parsed, const char* name);

// ---- Fixed responses ----

enum ResponseKind {
    NoContent,      // "SAORI/1.0 204 No Content"
    BadRequest,     // "SAORI/1.0 400 Bad Request"
    InternalError,  // "SAORI/1.0 500 Internal Server Error"
};

// A fixed global block holding the response of `kind` (its status line, a
// Charset line in zarlo-charset.dll, and the blank line), its byte count
// stored in *length_out; a null block with 0 stored when it cannot be
// allocated.
HGLOBAL make_response(LONG* length_out, ResponseKind kind);

// ---- Request parser ----

// Whether a line ends at `position` (1) or not (0); *width_out is how far the
// scan moves on, at least 1.
typedef int32_t (*BreakTest)(const char* text, uint32_t length, uint32_t position,
                             uint32_t* width_out);

// Receives the lines of a text; its result is what split_message returns.
typedef int32_t (*LineConsumer)(int32_t line_count, char** line_starts,
                                const uint32_t* line_lengths, void* context);

// Per request: the host's length variable and the response block.
struct RequestContext {
    LONG* length;
    HGLOBAL response;
};

// Splits `text` (with a writable NUL at offset `length`) into lines where
// `break_test` says so and hands them to `consumer`. Answers -1 when the line
// tables cannot be obtained, else the consumer's result.
int32_t split_message(char* text, uint32_t length, BreakTest break_test, LineConsumer consumer,
                      void* context);

// Lines end at CR LF and at the end of the text.
int32_t crlf_break(const char* text, uint32_t length, uint32_t position, uint32_t* width_out);

// split_message finds crlf_break's lines without asking it: while it counts
// the CR LF pairs it notes where the first noted_pairs_capacity of them lie,
// so that a request of usual size is scanned once. With SSE2 it notes all the
// pairs of the sixteen-byte block in which it reaches that count, up to seven
// more.
const uint32_t noted_pairs_capacity = 64;

// Builds the ParsedRequest of the lines, a RequestContext as context, and
// stores what dispatch_request answers for it.
int32_t collect_headers(int32_t line_count, char** line_starts, const uint32_t* line_lengths,
                        void* context);

// ---- Request dispatch ----

// Answers one request: `text` is the NUL-terminated writable scratch text,
// `length` the host's length variable holding its byte count.
HGLOBAL on_request(char* text, LONG* length);

// Answers a parsed request by its request line.
HGLOBAL dispatch_request(ParsedRequest* parsed, LONG* length);

#endif
