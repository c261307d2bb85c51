/*
 * Builds request texts by concatenation. Values go in unchanged, so a CR LF inside one would start
 * a new line.
 */
#include "host/saori_requests.h"

#include <stdint.h>

static std::string common_headers(const RequestHeaders& headers) {
    return "Charset: " + headers.charset + "\r\nSender: " + headers.sender +
           "\r\nSecurityLevel: " + headers.security_level + "\r\n";
}

std::string execute_request(const RequestHeaders& headers, const std::vector<std::string>& arguments) {
    std::string text = "EXECUTE SAORI/1.0\r\n" + common_headers(headers);
    for (size_t i = 0; i < arguments.size(); i++)
        text += "Argument" + std::to_string(i) + ": " + arguments[i] + "\r\n";
    // The last header already ended its line, so this CR LF forms the blank line.
    return text + "\r\n";
}

std::string version_request(const RequestHeaders& headers) {
    return "GET Version SAORI/1.0\r\n" + common_headers(headers) + "\r\n";
}

std::string handle_text(HWND window) {
    // Unsigned: 0x80000000 gives "2147483648".
    return std::to_string((uint32_t)(uintptr_t)window);
}
