/*
 * Turns typed text into arguments and request bytes, renders bytes as printable text, and picks
 * apart requests and answers. The functions keep no state between calls. `split_arguments` and
 * `unescape_argument` scan alike, testing for a double-byte character first, then for a caret
 * escape, and only then for plain bytes.
 */
#include "tools/saori-host/saori_text.h"

#include <stdio.h>
#include <windows.h>

static bool lead_byte(const std::string& text, size_t at, bool shift_jis) {
    // The second byte of a code page 932 character can equal '^': 0x83 0x5E is one katakana
    // letter. Callers therefore copy both bytes together. A lead byte that ends the text counts as
    // a plain byte.
    return shift_jis && at + 1 < text.size() && IsDBCSLeadByteEx(932, (BYTE)text[at]);
}

// Appends what the escape at `at` stands for and answers how many bytes it
// took, or 0 when there is no escape there.
static size_t take_escape(const std::string& text, size_t at, std::string* out) {
    // On 0 nothing was appended, so the caller copies the caret itself as a plain byte.
    if (text[at] != '^' || at + 1 >= text.size()) return 0;
    switch (text[at + 1]) {
    case 'A':
        *out += '\x01';
        return 2;
    case '^':
    case '"':
        *out += text[at + 1];
        return 2;
    default:
        return 0;
    }
}

std::string unescape_argument(const std::string& text, bool shift_jis) {
    std::string out;
    for (size_t at = 0; at < text.size();) {
        if (lead_byte(text, at, shift_jis)) {
            out.append(text, at, 2);
            at += 2;
        } else if (size_t taken = take_escape(text, at, &out)) {
            at += taken;
        } else {
            out += text[at++];
        }
    }
    return out;
}

std::vector<std::string> split_arguments(const std::string& line, bool shift_jis) {
    std::vector<std::string> arguments;
    std::string current;
    // Tells an empty quoted argument from mere blanks: `a "" "b c"d` gives "a", "" and "b cd". An
    // unclosed quote runs to the end of the line.
    bool started = false;
    bool quoted = false;
    for (size_t at = 0; at < line.size();) {
        char byte = line[at];
        if (lead_byte(line, at, shift_jis)) {
            current.append(line, at, 2);
            at += 2;
            started = true;
        } else if (size_t taken = take_escape(line, at, &current)) {
            at += taken;
            started = true;
        } else if (byte == '"') {
            quoted = !quoted;
            started = true;
            at++;
        } else if ((byte == ' ' || byte == '\t') && !quoted) {
            if (started) arguments.push_back(current);
            current.clear();
            started = false;
            at++;
        } else {
            current += byte;
            started = true;
            at++;
        }
    }
    if (started) arguments.push_back(current);
    return arguments;
}

std::string visible(const std::string& bytes) {
    std::string out;
    for (unsigned char byte : bytes) {
        if (byte == 0x01) {
            out += "^A";
        } else if (byte == '^') {
            // Doubled so that `take_escape` reads it back as one caret, just as it turns "^A" back
            // into 0x01.
            out += "^^";
        } else if (byte < 0x20 || byte >= 0x7F) {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02X", byte);
            out += hex;
        } else {
            out += (char)byte;
        }
    }
    return out;
}

static bool digit(char byte) {
    return byte >= '0' && byte <= '9';
}

StatusLine read_status_line(const std::string& answer) {
    StatusLine status = StatusLine();
    size_t end = answer.find("\r\n");
    status.line = answer.substr(0, end);
    const std::string& line = status.line;
    static const char prefix[] = "SAORI/1.0 ";
    // `sizeof prefix` is 11 with its NUL, so the line needs at least 13 bytes: the 10 of the
    // prefix and three digits. At exactly 13, code[3] is the NUL from c_str().
    if (line.compare(0, sizeof prefix - 1, prefix) != 0 || line.size() < sizeof prefix + 2) return status;
    const char* code = line.c_str() + sizeof prefix - 1;
    if (!digit(code[0]) || !digit(code[1]) || !digit(code[2])) return status;
    // The code ends the line or is followed by its reason phrase.
    if (code[3] != '\0' && code[3] != ' ') return status;
    status.code = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
    status.saori = status.code >= 100 && status.code <= 599;
    return status;
}

std::string header_block_lines(const std::string& answer) {
    size_t end = answer.find("\r\n");
    std::string out = answer.substr(0, end) + "\r\n";
    while (end != std::string::npos) {
        size_t start = end + 2;
        // A last line without CRLF is still taken and gets one added.
        end = answer.find("\r\n", start);
        std::string line = answer.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (line.empty()) break;  // the blank line ends the header block
        out += line + "\r\n";
    }
    return out;
}

LoneLineFeeds find_lone_line_feeds(const std::string& request) {
    LoneLineFeeds found = LoneLineFeeds();
    size_t line = 1;
    for (size_t at = 0; at < request.size(); at++) {
        if (request[at] != '\n') continue;
        // Lone feeds count as line ends too: "a\r\nb\nc\n" gives a count of 2 and a first line of
        // 2.
        if (at == 0 || request[at - 1] != '\r') {
            if (found.count == 0) found.first_line = line;
            found.count++;
        }
        line++;
    }
    return found;
}

bool ends_header_block(const std::string& request) {
    size_t line_start = request.find('\n');
    while (line_start != std::string::npos) {
        line_start++;
        size_t end = request.find('\n', line_start);
        if (end == std::string::npos) return false;
        // The empty line needs its own line feed: "A\r\n\r\n" is true, "A\r\n" is false.
        if (end == line_start || (end == line_start + 1 && request[line_start] == '\r')) return true;
        line_start = end;
    }
    return false;
}

bool is_end_of_input_line(const std::string& line) {
    size_t first = line.find_first_not_of(" \t");
    size_t last = line.find_last_not_of(" \t");
    // Equal positions mean a single character between the blanks, which has to be Ctrl+D or
    // Ctrl+Z.
    return first != std::string::npos && first == last && (line[first] == '\x04' || line[first] == '\x1a');
}

int exit_code_for_status(int code) {
    int first_digit = code / 100;
    // 204 gives 0, 404 gives 4 and 500 gives 5. Codes below 100 give 0 as well, including the 0 of
    // a status line that did not parse.
    return first_digit == 2 ? 0 : first_digit;
}
