/*
 * Carries out an EXECUTE request: Argument0 selects the command, parse_handle turns handle texts
 * into windows, and the pairing functions do the work. Their result passes through outcome, where
 * 1 means success, and make_response writes the reply. An unknown command or a missing argument
 * stays BadRequest.
 */
#include "pairing/window_pair.h"

// Separates the elements of a handle list, as hosts write it.
static const char list_separator = '\x01';

static ResponseKind outcome(int32_t result) {
    return result == 1 ? NoContent : InternalError;
}

// "hwnds": Argument1 holds the first handle, byte 0x01, the second handle,
// and optionally a further 0x01 followed by anything, which is ignored.
static ResponseKind bind_listed_pair(char* list) {
    if (!list) return BadRequest;
    char* separator = strchr(list, list_separator);
    if (!separator) return BadRequest;
    *separator = '\0';
    char* second = separator + 1;
    char* rest = strchr(second, list_separator);
    // The list is cut in place: "12", 0x01, "34", 0x01, "x" leaves "12" and "34".
    if (rest) *rest = '\0';
    return outcome(bind_pair(parse_handle(list), parse_handle(second)));
}

HGLOBAL execute_command(ParsedRequest* parsed, LONG* length_out) {
    ResponseKind kind = BadRequest;
    const char* command = find_header(parsed, "Argument0");
    if (!command) {
        kind = BadRequest;
    } else if (is_literal(command, "hwnd")) {
        const char* first = find_header(parsed, "Argument1");
        const char* second = find_header(parsed, "Argument2");
        if (first && second) kind = outcome(bind_pair(parse_handle(first), parse_handle(second)));
    } else if (is_literal(command, "hwnds")) {
        kind = bind_listed_pair(find_header(parsed, "Argument1"));
    } else if (is_literal(command, "zarlo")) {
        kind = outcome(start_following());
    } else if (is_literal(command, "unzarlo")) {
        kind = outcome(stop_following());
    }
    return make_response(length_out, kind);
}

static bool is_white_space(char byte) {
    return byte == ' ' || (byte >= '\t' && byte <= '\r');
}

// Reading stops at the first non-digit, and a text without digits gives a null handle. Arithmetic
// wraps at 32 bits, so "-2" and "4294967294" name the same window.
HWND parse_handle(const char* text) {
    while (is_white_space(*text)) text++;
    bool negative = *text == '-';
    if (*text == '+' || *text == '-') text++;
    uint32_t value = 0;
    for (; *text >= '0' && *text <= '9'; text++) value = value * 10u + (uint32_t)(*text - '0');
    if (negative) value = 0u - value;
    return (HWND)(uintptr_t)value;
}
