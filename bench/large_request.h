// The large request that the benchmark sends under Wine and that the native
// profile counts, one text for both so that the two rows measure the same.
#ifndef ZARLO_BENCH_LARGE_REQUEST_H
#define ZARLO_BENCH_LARGE_REQUEST_H

#include <stddef.h>

#include <string>

// An EXECUTE request of exactly `size` bytes: the usual headers, the command,
// then argument lines of 64 bytes each, as a script that passes a long list
// would send; the last argument is lengthened to make the size exact.
inline std::string large_request(size_t size) {
    std::string text = "EXECUTE SAORI/1.0\r\nCharset: Shift_JIS\r\nSender: host\r\n"
                       "SecurityLevel: local\r\nArgument0: unzarlo\r\n";
    for (unsigned index = 1; text.size() + 64 + 2 <= size; index++) {
        std::string line = "Argument" + std::to_string(index) + ": ";
        text += line + std::string(62 - line.size(), 'x') + "\r\n";
    }
    text.insert(text.size() - 2, size - 2 - text.size(), 'x');
    return text + "\r\n";
}

#endif
