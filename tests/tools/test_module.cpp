// A SAORI/1.0 module that answers wrongly on purpose, for the tests of
// saori-host. Argument0 picks the answer (see `answer_for`); any other request
// is echoed line by line. At process detach it complains on standard error
// when the host did not pair every load with an unload, or left the library
// loaded until the process ended. Two builds of it break the calling
// convention where the host cannot see it in the answers: a stdcall request
// (TEST_MODULE_STDCALL_REQUEST) removes its own two arguments, and a stdcall
// unload that takes an argument (TEST_MODULE_STDCALL_UNLOAD) removes one that
// it was never given; a third build does both.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>

namespace {

int loads;
int unloads;
int requests;
bool unload_fails;
std::string load_text;
bool load_block_fixed;

void complain(const char* text) {
    DWORD written;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, (DWORD)strlen(text), &written, NULL);
}

HGLOBAL block_of(const std::string& text) {
    HGLOBAL block = GlobalAlloc(GMEM_FIXED, text.size());
    if (block) memcpy((void*)block, text.data(), text.size());
    return block;
}

HGLOBAL answer(const std::string& text, long* length) {
    *length = (long)text.size();
    return block_of(text);
}

// The value of header `name` up to its CR LF, empty when it is absent.
std::string header(const std::string& request, const std::string& name) {
    size_t start = request.find("\r\n" + name + ": ");
    if (start == std::string::npos) return "";
    start += name.size() + 4;
    return request.substr(start, request.find("\r\n", start) - start);
}

// Every line before the blank line as a Value header, after some headers that
// are no results (only Result and ValueN are), and a Value header after the
// blank line, which ends the answer's headers.
HGLOBAL echo(const std::string& request, long* length) {
    std::string text = "SAORI/1.0 200 OK\r\nOther: no\r\nValue: no\r\nValue1x: no\r\nResults: no\r\n";
    text += "Result: request " + std::to_string(requests) + ", " + std::to_string(loads) + " load\r\n";
    size_t start = 0;
    for (int index = 0;; index++) {
        size_t end = request.find("\r\n", start);
        if (end == std::string::npos || end == start) break;
        text += "Value" + std::to_string(index) + ": " + request.substr(start, end - start) + "\r\n";
        start = end + 2;
    }
    return answer(text + "\r\nValue99: after the blank line\r\n", length);
}

HGLOBAL answer_for(const std::string& request, long* length) {
    static const char static_answer[] = "SAORI/1.0 204 No Content\r\n\r\n";
    static const char no_content[] = "SAORI/1.0 204 No Content\r\n\r\n";
    std::string mode = header(request, "Argument0");
    if (mode == "null") {
        *length = 0;
        return NULL;
    }
    if (mode == "garbage") return answer(std::string("\x89PNG\r\n\x1a\n\0\xff\x01 tail", 16), length);
    if (mode == "http") return answer("HTTP/1.1 200 OK\r\n\r\n", length);
    if (mode == "empty") return answer("", length);
    if (mode == "status") return answer(header(request, "Argument1") + "\r\n\r\n", length);
    if (mode == "mirror") return answer("SAORI/1.0 200 OK\r\n\r\n" + request, length);
    if (mode == "huge-length" || mode == "beyond" || mode == "negative") {
        HGLOBAL block = answer(no_content, length);
        *length = mode == "huge-length" ? 0x7FFFFFFF : mode == "beyond" ? *length + 1 : -1;
        return block;
    }
    if (mode == "static") {
        *length = sizeof static_answer - 1;
        return (HGLOBAL)static_answer;
    }
    if (mode == "wild-pointer") {
        *length = 28;
        return (HGLOBAL)0x10;
    }
    if (mode == "crash") *(volatile int*)NULL = 1;
    // Seen even where the host drops the answer: that the request came; and
    // then, with Argument1, a request that takes that many milliseconds.
    if (mode == "tell") {
        std::string told = "test module: request " + std::to_string(requests) + " came\r\n";
        complain(told.c_str());
        Sleep((DWORD)atoi(header(request, "Argument1").c_str()));
    }
    if (mode == "unload-fails") {
        unload_fails = true;
        return answer(no_content, length);
    }
    if (mode == "load-text") {
        return answer("SAORI/1.0 200 OK\r\nResult: " + std::to_string(load_text.size()) +
                          "\r\nValue0: " + load_text + "\r\nValue1: " +
                          (load_block_fixed ? "fixed" : "not fixed") + "\r\n\r\n",
                      length);
    }
    return echo(request, length);
}

}  // namespace

extern "C" BOOL __cdecl load(HGLOBAL block, long length) {
    loads++;
    // A fixed block's handle is its address, so locking it gives the handle back.
    load_block_fixed = GlobalLock(block) == (void*)block && GlobalSize(block) >= (SIZE_T)length;
    GlobalUnlock(block);
    load_text.assign((const char*)block, (size_t)length);
    GlobalFree(block);
    return TRUE;
}

#ifdef TEST_MODULE_STDCALL_REQUEST
#define REQUEST_CONVENTION __stdcall
#else
#define REQUEST_CONVENTION __cdecl
#endif

extern "C" HGLOBAL REQUEST_CONVENTION request(HGLOBAL block, long* length) {
    requests++;
    std::string text((const char*)block, (size_t)*length);
    GlobalFree(block);
    return answer_for(text, length);
}

#ifdef TEST_MODULE_STDCALL_UNLOAD
extern "C" BOOL __stdcall unload(void*) {
#else
extern "C" BOOL __cdecl unload(void) {
#endif
    unloads++;
    return unload_fails ? FALSE : TRUE;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID at_process_exit) {
    if (reason != DLL_PROCESS_DETACH) return TRUE;
    char text[120];
    if (loads != unloads) {
        snprintf(text, sizeof text, "test module: %d load, %d unload\r\n", loads, unloads);
        complain(text);
    }
    if (at_process_exit) complain("test module: never freed\r\n");
    return TRUE;
}
