// A SAORI/1.0 module driven the way hosts drive one, for every program of the
// project that calls a module: saori-host, the Windows tests, the benchmark
// and the demo. The module is known only by its three exports:
//
// - the library is loaded by its full path and "load", "request" and
//   "unload" are found under exactly these names;
// - `load` receives the module's directory, ending in a backslash;
// - every block handed over is a GlobalAlloc(GMEM_FIXED) block of exactly
//   the text's bytes, without a terminating NUL;
// - what comes back is judged before a byte of it is read (its memory, then
//   its real size with GlobalSize), taken over and released with GlobalFree;
// - on request, every call goes through call_cdecl_measuring_stack, so that
//   a function that removes its own arguments shows up as a stack drift and
//   the host survives it.
#ifndef ZARLO_HOST_SAORI_MODULE_H
#define ZARLO_HOST_SAORI_MODULE_H

#include <windows.h>

#include <stdint.h>

#include <string>

// The module interface as a host declares it: cdecl, exported by undecorated
// name.
typedef BOOL(__cdecl* SaoriLoad)(HGLOBAL block, long length);
typedef HGLOBAL(__cdecl* SaoriRequest)(HGLOBAL block, long* length);
typedef BOOL(__cdecl* SaoriUnload)(void);

// Calls `function` as a cdecl caller does: pushes the `count` 32-bit
// `arguments` (the first pushed last), calls, and removes them itself. Stores
// the function's result register in *result and answers where the stack
// pointer then stands, in bytes, against where it stood before the arguments
// were pushed: 0 for a cdecl function, the size of the arguments for a
// function that removed them itself. The stack pointer is restored either way,
// so the caller survives a wrong convention.
extern "C" int32_t call_cdecl_measuring_stack(const void* function, const uint32_t* arguments,
                                              uint32_t count, uint32_t* result);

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

struct SaoriAnswer {
    AnswerProblem problem;
    long length;          // the length variable as the module left it
    SIZE_T block_size;    // GlobalSize of the block, where it is one
    uintptr_t address;    // the block's handle, which for fixed memory is its address
    std::string bytes;    // the answer, when readable
    bool released;        // the host released the block, and GlobalFree succeeded
    int32_t stack_drift;  // as call_cdecl_measuring_stack answers it; 0 unmeasured
};

// The system's text for an error code, with "%1" standing for `subject`, and
// the code after it: "File not found (error 2)".
std::string system_message(DWORD code, const std::string& subject);

// A one-line description of an answer's problem; empty for a readable one.
std::string describe_problem(const SaoriAnswer& answer);

// What a stack drift of `function` ("load", "request" or "unload") says of
// the module, in the words of someone who only uses it; empty for a drift of
// 0. Without the measured call the host would have crashed, so the text says
// that a base software may.
std::string describe_stack_drift(const char* function, int32_t drift);

// Which export the process is inside ("DllMain" while the library is being
// freed), for a report of a crash; null outside.
extern const char* volatile module_call_in_progress;

// A loaded module and its three entry points.
class SaoriModule {
public:
    enum Calls { CalledDirectly, StackMeasured };

    explicit SaoriModule(Calls calls = CalledDirectly) : calls_(calls) {}
    // Frees the library if it is still loaded, without calling unload.
    ~SaoriModule();
    SaoriModule(const SaoriModule&) = delete;
    SaoriModule& operator=(const SaoriModule&) = delete;

    // Loads the library by its full path and finds its three exports. On
    // failure it answers false, leaves nothing loaded, and error() is one
    // line that says why. A narrow path is in the ANSI code page.
    bool open(const std::wstring& path);
    bool open(const std::string& path);
    const std::string& error() const { return error_; }
    bool is_open() const { return library_ != NULL; }
    HMODULE library() const { return library_; }
    // The path as given to open, in UTF-8, for reports.
    const std::string& name() const { return name_; }
    // Where the library was loaded from, ending in a backslash.
    const std::string& directory() const { return directory_; }
    // Whether the library exports a function of exactly this name.
    bool exports(const char* function_name) const;
    // The module's own request, for a caller that times the bare call.
    SaoriRequest request_function() const { return request_; }

    // `load` with the module's directory. FALSE, without a call, when the
    // host cannot allocate the block.
    BOOL load();
    // `load` with any text, and with a byte count of the host's own, which
    // need not be the block's: a host whose length variable holds garbage.
    BOOL load(const std::string& text);
    BOOL load(const std::string& text, long length);
    // Sends `text` as one request and takes the answer over: its bytes are
    // copied out and the block is released, when it is a block the host may
    // free.
    SaoriAnswer request(const std::string& text);
    SaoriAnswer request(const std::string& text, long length);
    BOOL unload();
    // FreeLibrary alone; true when the system freed it.
    bool close();
    // `unload`, then FreeLibrary; answers what `unload` answered.
    BOOL unload_and_close();

    // With StackMeasured: the stack drift of the latest call, and whether
    // every call since open left the stack pointer where it was.
    int32_t last_stack_drift() const { return last_stack_drift_; }
    bool stack_always_kept() const { return stack_always_kept_; }

private:
    uint32_t measured_call(const void* function, const uint32_t* arguments, uint32_t count);

    Calls calls_;
    HMODULE library_ = NULL;
    SaoriLoad load_ = nullptr;
    SaoriRequest request_ = nullptr;
    SaoriUnload unload_ = nullptr;
    std::string name_;
    std::string directory_;
    std::string error_;
    int32_t last_stack_drift_ = 0;
    bool stack_always_kept_ = true;
};

// A fixed global block holding exactly `bytes`, no NUL added, as hosts send;
// null when the system refuses it. A fixed block of 0 bytes is a valid block.
HGLOBAL host_block(const std::string& bytes);

// The running program's directory, with a trailing backslash, and the path
// of a file in it: the built modules lie beside the programs that load them.
std::string program_directory();
std::string beside_program(const char* file_name);

#endif
