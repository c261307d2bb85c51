/*
 * Plays the host's side of the module: it loads the library, hands each text over in a global
 * block of its own and copies the answer out of the block that comes back. Calls to the three
 * exports pass through the assembly routine, which pushes the arguments last to first and returns
 * how far the stack pointer ended from where a cdecl callee leaves it. open() must succeed before
 * load(), request() or unload(), as the function pointers are null until then and are not checked.
 * Blocks handed over are left to the module to free, while the answer's block is freed here.
 */
#include "tests/win32/saori_host.h"

#include <string.h>

// The cdecl call with the stack pointer measured around it. ESI, EDI and EBX
// are kept by every callee of either convention, so ESI holds the stack
// pointer from before the arguments across the call and EDI their count.
asm(R"(
    .text
    .globl _call_cdecl_measuring_stack
    .def _call_cdecl_measuring_stack; .scl 2; .type 32; .endef
_call_cdecl_measuring_stack:
    pushl %ebp
    movl  %esp, %ebp
    pushl %esi
    pushl %edi
    pushl %ebx
    movl  %esp, %esi
    movl  16(%ebp), %edi
    movl  12(%ebp), %edx
    movl  %edi, %ecx
1:  testl %ecx, %ecx
    jz    2f
    decl  %ecx
    pushl (%edx,%ecx,4)
    jmp   1b
2:  call  *8(%ebp)
    leal  (%esp,%edi,4), %esp
    movl  %esp, %ecx
    subl  %esi, %ecx
    movl  %esi, %esp
    movl  20(%ebp), %edx
    movl  %eax, (%edx)
    movl  %ecx, %eax
    popl  %ebx
    popl  %edi
    popl  %esi
    popl  %ebp
    ret
)");

SaoriModule::~SaoriModule() {
    if (library_) FreeLibrary(library_);
}

// A call while a library is open fails and leaves that library in use; any other failure leaves
// the object closed, with the reason in error_.
bool SaoriModule::open(const std::string& path) {
    error_.clear();
    if (library_) {
        error_ = "already open";
        return false;
    }
    library_ = LoadLibraryA(path.c_str());
    if (!library_) {
        error_ = "LoadLibrary failed for " + path + ", error " + std::to_string(GetLastError());
        return false;
    }
    load_ = (SaoriLoad)(void*)GetProcAddress(library_, "load");
    request_ = (SaoriRequest)(void*)GetProcAddress(library_, "request");
    unload_ = (SaoriUnload)(void*)GetProcAddress(library_, "unload");
    if (!load_ || !request_ || !unload_) {
        error_ = std::string("missing export:") + (load_ ? "" : " load") +
                 (request_ ? "" : " request") + (unload_ ? "" : " unload");
        // Only after the message is built, since close() clears the pointers that the message
        // tests.
        close();
        return false;
    }
    stack_always_kept_ = true;
    last_stack_drift_ = 0;
    return true;
}

bool SaoriModule::close() {
    if (!library_) return false;
    bool freed = FreeLibrary(library_) != 0;
    library_ = NULL;
    load_ = nullptr;
    request_ = nullptr;
    unload_ = nullptr;
    return freed;
}

// The drift is 0 for a cdecl callee. One that popped its two arguments itself would give 8, and
// the routine restores the stack pointer either way.
uint32_t SaoriModule::call(const void* function, const uint32_t* arguments, uint32_t count) {
    uint32_t result = 0;
    last_stack_drift_ = call_cdecl_measuring_stack(function, arguments, count, &result);
    if (last_stack_drift_ != 0) stack_always_kept_ = false;
    return result;
}

BOOL SaoriModule::load(const std::string& text) {
    return load(text, (long)text.size());
}

// The length is passed apart from the block, so a test can state one that differs from the text's
// size.
BOOL SaoriModule::load(const std::string& text, long length) {
    HGLOBAL block = saori_host_block(text);
    const uint32_t arguments[] = {(uint32_t)(uintptr_t)block, (uint32_t)length};
    return (BOOL)call((const void*)load_, arguments, 2);
}

SaoriAnswer SaoriModule::request(const std::string& bytes) {
    return request(bytes, (long)bytes.size());
}

// The module gets the address of this function's own copy of the length and leaves the answer's
// length there, so it is read only after the call.
SaoriAnswer SaoriModule::request(const std::string& bytes, long length) {
    HGLOBAL block = saori_host_block(bytes);
    const uint32_t arguments[] = {(uint32_t)(uintptr_t)block, (uint32_t)(uintptr_t)&length};
    HGLOBAL response = (HGLOBAL)(uintptr_t)call((const void*)request_, arguments, 2);

    SaoriAnswer answer{};
    answer.null_block = response == NULL;
    answer.length = length;
    answer.stack_drift = last_stack_drift_;
    answer.released = true;
    if (response) {
        // A fixed block's handle is its address; only `length` bytes are the
        // answer, and a length beyond the block is not read.
        answer.block_size = GlobalSize(response);
        if (length >= 0 && (SIZE_T)length <= answer.block_size)
            answer.text.assign((const char*)response, (size_t)length);
        // GlobalFree returns NULL on success. With no block to free, released stays true and
        // null_block tells the case apart.
        answer.released = GlobalFree(response) == NULL;
    }
    return answer;
}

BOOL SaoriModule::unload() {
    return (BOOL)call((const void*)unload_, nullptr, 0);
}

// No NUL is added after the bytes, so a reader has only the length to go by.
HGLOBAL saori_host_block(const std::string& bytes) {
    HGLOBAL block = GlobalAlloc(GMEM_FIXED, bytes.size());
    if (block && !bytes.empty()) memcpy(block, bytes.data(), bytes.size());
    return block;
}

std::string program_directory() {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(NULL, path, MAX_PATH);
    std::string directory(path, length);
    size_t slash = directory.find_last_of("\\/");
    // The slash is kept, so a file name can be appended directly.
    return slash == std::string::npos ? std::string() : directory.substr(0, slash + 1);
}

std::string beside_program(const char* file_name) {
    return program_directory() + file_name;
}

std::string saori_get_version_request() {
    return "GET Version SAORI/1.0\r\nCharset: Shift_JIS\r\nSender: zarlo-host\r\n\r\n";
}

std::string saori_execute_request(const std::vector<std::string>& arguments) {
    std::string text =
        "EXECUTE SAORI/1.0\r\nCharset: Shift_JIS\r\nSender: zarlo-host\r\nSecurityLevel: Local\r\n";
    for (size_t i = 0; i < arguments.size(); i++)
        text += "Argument" + std::to_string(i) + ": " + arguments[i] + "\r\n";
    return text + "\r\n";
}

std::string handle_text(HWND window) {
    // Unsigned, so a handle with its top bit set doesn't print as negative; a null window gives
    // "0".
    return std::to_string((uint32_t)(uintptr_t)window);
}
