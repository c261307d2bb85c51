// A SAORI/1.0 host for Windows test programs and tools: loads a module the
// way hosts do and checks on every call what a host relies on.
//
// - the library is loaded with LoadLibrary and its three functions are found
//   by GetProcAddress under their exact names "load", "request", "unload";
// - every call goes through a cdecl function pointer, and the stack pointer
//   is compared before and after it, the caller's clean-up done: a function
//   that removes its own arguments (stdcall) shows up as a drift;
// - every block handed to the module is a GlobalAlloc(GMEM_FIXED) block of
//   exactly the text's byte count, without a terminating NUL;
// - the response block is read for exactly the length the module stored, its
//   size is noted, and the host releases it with GlobalFree.
//
// Nothing here depends on a test framework.
#ifndef ZARLO_TESTS_WIN32_SAORI_HOST_H
#define ZARLO_TESTS_WIN32_SAORI_HOST_H

#include <windows.h>

#include <stdint.h>

#include <string>
#include <vector>

// Calls `function` as a cdecl caller does: pushes the `count` 32-bit
// `arguments` (the first pushed last), calls, and removes them itself. Stores
// the function's result register in *result and answers where the stack
// pointer then stands, in bytes, against where it stood before the arguments
// were pushed: 0 for a cdecl function, the size of the arguments for a
// function that removed them itself. The stack pointer is restored either way,
// so the caller survives a wrong convention.
extern "C" int32_t call_cdecl_measuring_stack(const void* function, const uint32_t* arguments,
                                              uint32_t count, uint32_t* result);

// The SAORI/1.0 module interface as the host declares it.
typedef BOOL(__cdecl* SaoriLoad)(HGLOBAL block, long length);
typedef HGLOBAL(__cdecl* SaoriRequest)(HGLOBAL block, long* length);
typedef BOOL(__cdecl* SaoriUnload)(void);

// What the host got back from one request.
struct SaoriAnswer {
    bool null_block;         // request returned a null handle
    long length;             // the host's length variable afterwards
    SIZE_T block_size;       // GlobalSize of the returned block, 0 for none
    std::string text;        // the block's first `length` bytes (empty when
                             // `length` is negative or larger than the block)
    bool released;           // GlobalFree of the block succeeded (true for none)
    int32_t stack_drift;     // as call_cdecl_measuring_stack answers it
};

// A loaded module and its three entry points.
class SaoriModule {
public:
    SaoriModule() = default;
    // Frees the library if it is still loaded, without calling unload.
    ~SaoriModule();
    SaoriModule(const SaoriModule&) = delete;
    SaoriModule& operator=(const SaoriModule&) = delete;

    // LoadLibrary of `path`, then GetProcAddress of the three names. On
    // failure the library is freed again and error() says what went wrong.
    bool open(const std::string& path);
    // FreeLibrary; true when the system freed it.
    bool close();
    bool is_open() const { return library_ != NULL; }
    HMODULE library() const { return library_; }
    const std::string& error() const { return error_; }

    // Hands `text` to load in a fresh block and answers its result.
    BOOL load(const std::string& text);
    // Hands `bytes` to request in a fresh block and takes the answer over.
    SaoriAnswer request(const std::string& bytes);
    // The same with a byte count of the host's own, which need not be the
    // block's: a host whose length variable holds garbage.
    BOOL load(const std::string& text, long length);
    SaoriAnswer request(const std::string& bytes, long length);
    BOOL unload();

    // The stack drift of the latest call, and whether every call since open
    // left the stack pointer where it was.
    int32_t last_stack_drift() const { return last_stack_drift_; }
    bool stack_always_kept() const { return stack_always_kept_; }

private:
    uint32_t call(const void* function, const uint32_t* arguments, uint32_t count);

    HMODULE library_ = NULL;
    SaoriLoad load_ = nullptr;
    SaoriRequest request_ = nullptr;
    SaoriUnload unload_ = nullptr;
    int32_t last_stack_drift_ = 0;
    bool stack_always_kept_ = true;
    std::string error_;
};

// A fixed global block holding exactly `bytes`, no NUL added; null when the
// system refuses it.
HGLOBAL saori_host_block(const std::string& bytes);

// The running program's directory, with a trailing backslash, and the path
// of a file in it (the built module lies beside the test programs).
std::string program_directory();
std::string beside_program(const char* file_name);

// Request texts, as hosts write them: every line ends in CR LF and a blank
// line ends the request. `arguments` go to Argument0, Argument1, ...
std::string saori_get_version_request();
std::string saori_execute_request(const std::vector<std::string>& arguments);

// A window handle as decimal text, unsigned, as hosts pass it.
std::string handle_text(HWND window);

#endif
