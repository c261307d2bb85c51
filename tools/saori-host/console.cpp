/*
 * Writes bytes to standard output or standard error in a loop that carries on after partial
 * writes.
 */
#include "tools/saori-host/console.h"

#include <windows.h>

static void write_all(DWORD which, const char* bytes, size_t count) {
    HANDLE handle = GetStdHandle(which);
    while (count > 0) {
        // The cap keeps the cast within DWORD.
        DWORD chunk = count > 0x10000 ? 0x10000 : (DWORD)count;
        DWORD written = 0;
        // A failure drops the rest silently; stopping at 0 bytes written prevents an endless loop.
        if (!WriteFile(handle, bytes, chunk, &written, NULL) || written == 0) return;
        bytes += written;
        count -= written;
    }
}

const char* program_name = "saori-host";

void write_out(const std::string& bytes) {
    write_all(STD_OUTPUT_HANDLE, bytes.data(), bytes.size());
}

void write_err(const std::string& bytes) {
    write_all(STD_ERROR_HANDLE, bytes.data(), bytes.size());
}

void report_error(const std::string& message) {
    write_err(std::string(program_name) + ": " + message + "\r\n");
}
