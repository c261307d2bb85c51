// A SAORI/1.0 module driven the way hosts drive one: the library loaded by
// its full path, `load` with the module's directory, `request` per request,
// `unload` before the library is freed. Every block handed over is fixed
// global memory without a terminating NUL; what comes back is examined before
// a byte of it is read.
#ifndef SAORI_HOST_SAORI_MODULE_H
#define SAORI_HOST_SAORI_MODULE_H

#include <windows.h>

#include <string>

// The module interface: cdecl, exported by undecorated name.
typedef BOOL(__cdecl* LoadFunction)(HGLOBAL block, long length);
typedef HGLOBAL(__cdecl* RequestFunction)(HGLOBAL block, long* length);
typedef BOOL(__cdecl* UnloadFunction)(void);

struct SaoriModule {
    HMODULE library;
    LoadFunction load;
    RequestFunction request;
    UnloadFunction unload;
    std::string directory;  // where the library was loaded from, ending in a backslash
};

// Loads the library and finds its three exports. On failure it answers false
// with a one-line reason and leaves nothing loaded.
bool open_module(const std::wstring& path, SaoriModule* module, std::string* error);

// Calls `load` with the module's directory; answers what `load` answered.
BOOL call_load(const SaoriModule& module);

// Calls `unload` and frees the library; answers what `unload` answered.
BOOL close_module(SaoriModule* module);

// What a module answered, judged by what a host may rely on.
enum AnswerProblem {
    AnswerReadable,        // `bytes` holds exactly the answered length
    AnswerNoRequestBlock,  // the host could not allocate the request block
    AnswerNull,            // a null block
    AnswerNegativeLength,
    AnswerUnreadable,      // the block's address is no readable memory
    AnswerNotGlobal,       // readable, but no global memory block
    AnswerBeyondBlock,     // the length runs past the end of the block
};

struct Answer {
    AnswerProblem problem;
    long length;         // the length variable as the module left it
    SIZE_T block_size;   // GlobalSize of the block, where it is one
    uintptr_t address;   // the block's handle, which for fixed memory is its address
    std::string bytes;   // the answer, when readable
};

// Sends `text` as one request and takes over the answer: its bytes are
// copied out and the block is released, when it is a block the host may free.
Answer send_request(const SaoriModule& module, const std::string& text);

// A one-line description of an answer's problem.
std::string describe_problem(const Answer& answer);

// Which export the process is inside, for a report of a crash; null outside.
extern const char* volatile module_call_in_progress;

#endif
