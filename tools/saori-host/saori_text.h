// saori-host's side of the texts that travel between host and module: the
// arguments as a command line writes them, and the status line and result
// headers of an answer. The requests themselves are host/saori_requests.h.
#ifndef SAORI_HOST_SAORI_TEXT_H
#define SAORI_HOST_SAORI_TEXT_H

#include <string>
#include <vector>

// The escape for byte 0x01, which separates the elements of a list: "^A"
// stands for 0x01, "^^" for "^" and "^\"" for a double quote; a caret before
// anything else stays as it is. With `shift_jis`, a two-byte character is
// passed whole, since its second byte may be a caret.
std::string unescape_argument(const std::string& text, bool shift_jis);

// One input line of the request loop as arguments: blanks separate them, a
// pair of double quotes groups (and "" is an empty argument), and the escape
// above applies.
std::vector<std::string> split_arguments(const std::string& line, bool shift_jis);

// The visible form of bytes for reports: 0x01 as ^A, a caret as ^^, other
// control bytes and bytes 0x7F and up as \xNN.
std::string visible(const std::string& bytes);

// An answer's first line, its status, and the lines a caller wants.
struct StatusLine {
    bool saori;        // "SAORI/1.0 " and a three-digit code from 100 to 599
    int code;
    std::string line;  // without its CR LF
};

StatusLine read_status_line(const std::string& answer);

// The status line and every line of the header block after it (Charset,
// Result, ValueN and any other), each as it stands in the answer and each
// ended by CR LF: the Charset line tells zarlo-charset.dll's answers from
// zarlo.dll's.
std::string header_block_lines(const std::string& answer);

// The line ends of a request that are an LF without the CR before it, which
// SAORI/1.0 does not read as line ends: how many, and the line (counted from
// 1, one line per LF) of the first.
struct LoneLineFeeds {
    size_t count;
    size_t first_line;
};

LoneLineFeeds find_lone_line_feeds(const std::string& request);

// Whether a line after the first is empty: the blank line that ends a
// request's header block. A line may end in LF alone here, which
// find_lone_line_feeds reports on its own.
bool ends_header_block(const std::string& request);

// Whether an input line of the request loop is only the end-of-input
// character of a terminal (0x04, Ctrl+D) or of a console (0x1A, Ctrl+Z),
// blanks around it aside: where the console passes it on as a byte, as
// Wine's does, it ends the input all the same.
bool is_end_of_input_line(const std::string& line);

// The exit code for a status: its first digit, but 0 for 2xx.
int exit_code_for_status(int code);

#endif
