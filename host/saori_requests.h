// Request texts as hosts write them: every line ends in CR LF and a blank
// line ends the request.
#ifndef ZARLO_HOST_SAORI_REQUESTS_H
#define ZARLO_HOST_SAORI_REQUESTS_H

#include <windows.h>

#include <string>
#include <vector>

// The headers every request carries, already in the request's charset.
struct RequestHeaders {
    std::string charset;
    std::string sender;
    std::string security_level;
};

// EXECUTE with `arguments` as Argument0, Argument1, ...
std::string execute_request(const RequestHeaders& headers, const std::vector<std::string>& arguments);
std::string version_request(const RequestHeaders& headers);

// A window handle as decimal text, unsigned, as hosts pass it.
std::string handle_text(HWND window);

#endif
