// Output exactly as given: bytes go to the standard handles through WriteFile,
// with no text-mode translation and no code-page conversion on our side.
#ifndef SAORI_HOST_CONSOLE_H
#define SAORI_HOST_CONSOLE_H

#include <string>

void write_out(const std::string& bytes);
void write_err(const std::string& bytes);

// Named at the start of every error line; "saori-host" unless changed.
extern const char* program_name;

// One line on standard error, the program's name before it and CR LF after it.
void report_error(const std::string& message);

#endif
