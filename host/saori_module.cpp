/*
 * Loads a SAORI module and calls its exports while watching for misbehaviour on the module's side.
 * open resolves the path, loads the library and stores the three function pointers; load, request
 * and unload then go through those pointers, either directly or through measured_call, which
 * records how far the stack pointer moved. Text travels to the module in blocks from host_block,
 * and take_answer judges what request hands back before copying it. module_call_in_progress is set
 * around calls into the module and cleared after them. A module must be open before load, request
 * or unload is called, because these use the pointers untested.
 */
#include "host/saori_module.h"

#include <stdio.h>
#include <string.h>

// The pointer itself is volatile, not the characters, so the stores before and after a module call
// are really made even though nothing here reads them.
const char* volatile module_call_in_progress;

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

namespace {

std::string narrow(const std::wstring& text) {
    // With a length of -1 the count includes the terminating NUL, hence the size - 1 below; a size
    // of 1 is an empty text and 0 a failure, and both give an empty string.
    int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, NULL, 0, NULL, NULL);
    std::string result(size > 0 ? size - 1 : 0, '\0');
    if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &result[0], size, NULL, NULL);
    return result;
}

// The ANSI path of a loaded file (the program's, for null), however long.
std::string file_of(HMODULE library) {
    std::string path(MAX_PATH, '\0');
    for (;;) {
        DWORD length = GetModuleFileNameA(library, &path[0], (DWORD)path.size());
        // A truncated path is reported as the full buffer size, so only a smaller length is a
        // complete one: 260 in a buffer of 260 means another try with 520. A failure reports 0 and
        // ends the loop with an empty path.
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// Up to and including the last backslash, as hosts pass a module's directory.
std::string directory_of(const std::string& path) {
    // Either kind of slash counts, and a path with neither gives an empty directory: "C:\a\b.dll"
    // becomes "C:\a\".
    size_t last = path.find_last_of("\\/");
    return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

bool readable_protection(DWORD protect) {
    // PAGE_GUARD is a modifier that comes together with a readable protection, so it has to be
    // ruled out first: reading such a page raises an exception.
    if (protect & (PAGE_GUARD | PAGE_NOACCESS)) return false;
    return (protect & (PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                       PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY)) != 0;
}

// Whether [address, address + size) is committed, readable memory that the
// process allocated itself (heap memory is private; a module's static data
// lies in its image and is no block the host may free).
enum MemoryVerdict { MemoryPrivate, MemoryForeign, MemoryUnreadable };

MemoryVerdict examine_memory(uintptr_t address, size_t size) {
    // A size of 0 is examined as 1 byte, so the address itself is still checked. A range that
    // wraps past the top of the address space counts as unreadable.
    uintptr_t end = address + (size ? size : 1);
    if (end < address) return MemoryUnreadable;
    MemoryVerdict verdict = MemoryPrivate;
    while (address < end) {
        MEMORY_BASIC_INFORMATION region;
        // VirtualQuery describes one run of like pages at a time, so the loop steps from region to
        // region. Two bytes at 0x10FFF need a second query at 0x11000 if the first region ends
        // there.
        if (VirtualQuery((const void*)address, &region, sizeof region) == 0) return MemoryUnreadable;
        if (region.State != MEM_COMMIT || !readable_protection(region.Protect))
            return MemoryUnreadable;
        // Foreign memory does not end the loop, because a later region may still be unreadable,
        // and that verdict outranks this one.
        if (region.Type != MEM_PRIVATE) verdict = MemoryForeign;
        uintptr_t region_end = (uintptr_t)region.BaseAddress + region.RegionSize;
        // Without progress, as when the region's end wraps to 0, the loop would never finish.
        if (region_end <= address) return MemoryUnreadable;
        address = region_end;
    }
    return verdict;
}

// Judges what `request` handed back and takes it over where the host may.
void take_answer(HGLOBAL response, long length, SaoriAnswer* answer) {
    answer->length = length;
    answer->address = (uintptr_t)response;
    if (!response) {
        answer->problem = AnswerNull;
        return;
    }
    // Only the first byte is looked at before the block is known to be one:
    // GlobalSize of an address that is not even readable is not safe everywhere.
    switch (examine_memory(answer->address, 1)) {
    case MemoryUnreadable:
        answer->problem = AnswerUnreadable;
        return;
    case MemoryForeign:
        answer->problem = AnswerNotGlobal;
        return;
    case MemoryPrivate:
        break;
    }
    answer->block_size = GlobalSize(response);
    // A size of 0 is accepted only with a length of 0, which ends as a readable, empty answer that
    // is not released.
    if (answer->block_size == 0 && length != 0) {
        answer->problem = AnswerNotGlobal;
        return;
    }
    if (length < 0) {
        answer->problem = AnswerNegativeLength;
    } else if ((unsigned long)length > answer->block_size) {
        // The cast is sound because negative lengths were handled above. A length of 10 with a
        // block of 8 bytes ends here, with no byte copied, and the block is still released below.
        answer->problem = AnswerBeyondBlock;
    } else if (examine_memory(answer->address, (size_t)length) == MemoryUnreadable) {
        answer->problem = AnswerUnreadable;
        return;
    } else {
        answer->problem = AnswerReadable;
        answer->bytes.assign((const char*)response, (size_t)length);
    }
    // Wrong lengths reach this line too, since the block itself is known by then. GlobalFree
    // answers NULL on success, and the bytes must be copied before it runs.
    if (answer->block_size != 0) answer->released = GlobalFree(response) == NULL;
}

}  // namespace

std::string system_message(DWORD code, const std::string& subject) {
    char* text = NULL;
    DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  NULL, code, 0, (char*)&text, 0, NULL);
    // On failure text stays NULL and length 0, which leaves an empty message and makes the bare
    // number the result. The copy has to precede LocalFree, which releases the system's buffer.
    std::string message(text ? text : "", length);
    LocalFree(text);
    while (!message.empty() && (message.back() == '\r' || message.back() == '\n' ||
                                message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    for (size_t at; (at = message.find("%1")) != std::string::npos;) message.replace(at, 2, subject);
    char number[32];
    snprintf(number, sizeof number, "error %lu", (unsigned long)code);
    return message.empty() ? number : message + " (" + number + ")";
}

std::string describe_problem(const SaoriAnswer& answer) {
    char text[200];
    switch (answer.problem) {
    case AnswerReadable:
        return "";
    case AnswerNoRequestBlock:
        return "no memory for the request block";
    case AnswerNull:
        snprintf(text, sizeof text, "the module answered a null block (length %ld)", answer.length);
        break;
    case AnswerNegativeLength:
        snprintf(text, sizeof text, "the module answered a negative length (%ld)", answer.length);
        break;
    case AnswerUnreadable:
    case AnswerNotGlobal:
        snprintf(text, sizeof text,
                 "the module answered a block at 0x%08lx that is not %s memory (length %ld)",
                 (unsigned long)answer.address,
                 answer.problem == AnswerUnreadable ? "readable" : "global", answer.length);
        break;
    case AnswerBeyondBlock:
        snprintf(text, sizeof text,
                 "the module answered a length of %ld, beyond its block of %lu bytes",
                 answer.length, (unsigned long)answer.block_size);
        break;
    }
    return text;
}

std::string describe_stack_drift(const char* function, int32_t drift) {
    if (drift == 0) return "";
    char moved[100];
    // Both formats take one long, and a negative drift is printed as its size. A function that
    // pops its own two 4-byte arguments gives 8, so "removed 8 bytes"; a drift of -4 reads "left 4
    // bytes more".
    snprintf(moved, sizeof moved, drift > 0 ? "removed %ld bytes from the stack itself"
                                            : "left %ld bytes more on the stack",
             drift > 0 ? (long)drift : -(long)drift);
    return std::string("the module's ") + function + " " + moved +
           " when it returned: the module was built with the stdcall calling convention, or its " +
           function +
           " takes a different number of arguments, but SAORI/1.0 needs cdecl. A base software may"
           " crash with this module; its author can rebuild it with cdecl functions";
}

// After close library_ is NULL, so the library is not freed a second time.
SaoriModule::~SaoriModule() {
    if (library_) FreeLibrary(library_);
}

bool SaoriModule::open(const std::string& path) {
    int size = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, NULL, 0);
    std::wstring wide(size > 0 ? size - 1 : 0, L'\0');
    if (size > 1) MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, &wide[0], size);
    // The wide overload does all the loading; this one only converts, and a failed conversion
    // arrives there as an empty path and is refused with its message.
    return open(wide);
}

bool SaoriModule::open(const std::wstring& path) {
    error_.clear();
    if (library_) {
        error_ = "already open";
        return false;
    }
    name_ = narrow(path);
    if (path.empty()) {
        error_ = "cannot load a module whose path is empty";
        return false;
    }
    // A full path, as hosts use: a bare name means the file here, never a DLL
    // of the same name on the system's search path.
    wchar_t full[32768];
    DWORD full_length = GetFullPathNameW(path.c_str(), 32768, full, NULL);
    if (full_length == 0 || full_length >= 32768) {
        error_ = "cannot load " + name_ + ": " + system_message(GetLastError(), name_);
        return false;
    }
    // The system's own words for a file that is not there are those of a
    // DLL that it needs and lacks; the full path shows where it was looked for.
    std::string full_name = narrow(full);
    // The full path is added only when it differs from the given one, so that an absolute path is
    // not printed twice.
    std::string named = full_name == name_ ? name_ : name_ + " (" + full_name + ")";
    DWORD attributes = GetFileAttributesW(full);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD code = GetLastError();
        // Other errors, such as a refused access, fall through to LoadLibraryExW, whose own error
        // is then reported.
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
            error_ = "cannot load " + named + ": no such file";
            return false;
        }
    } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        error_ = "cannot load " + named + ": that is a folder, not a DLL";
        return false;
    }
    // This flag makes the search for the DLLs that the module needs start in the module's own
    // directory, and it requires an absolute path, which full is.
    HMODULE library = LoadLibraryExW(full, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!library) {
        DWORD code = GetLastError();
        error_ = "cannot load " + named + ": " + system_message(code, "the file");
        if (code == ERROR_BAD_EXE_FORMAT) error_ += "; a 32-bit Windows DLL is needed";
        // The attributes prove that the file exists, so the missing module must be one of its
        // dependencies.
        if (code == ERROR_MOD_NOT_FOUND && attributes != INVALID_FILE_ATTRIBUTES)
            error_ += "; the file is there, so a DLL that it needs is missing";
        return false;
    }
    const char* names[] = {"load", "request", "unload"};
    FARPROC found[3];
    for (int i = 0; i < 3; i++) {
        found[i] = GetProcAddress(library, names[i]);
        if (!found[i]) {
            error_ = name_ + " exports no '" + names[i] + "' function";
            FreeLibrary(library);
            return false;
        }
    }
    // Members that mark the module as open are set only once all three exports are found; a
    // missing one frees the library above and leaves is_open false.
    library_ = library;
    load_ = (SaoriLoad)(void*)found[0];
    request_ = (SaoriRequest)(void*)found[1];
    unload_ = (SaoriUnload)(void*)found[2];
    // Taken from the loaded library rather than from the path given, so it is a full directory
    // even for a relative path.
    directory_ = directory_of(file_of(library));
    last_stack_drift_ = 0;
    stack_always_kept_ = true;
    return true;
}

bool SaoriModule::exports(const char* function_name) const {
    return library_ && GetProcAddress(library_, function_name) != NULL;
}

uint32_t SaoriModule::measured_call(const void* function, const uint32_t* arguments,
                                    uint32_t count) {
    uint32_t result = 0;
    last_stack_drift_ = call_cdecl_measuring_stack(function, arguments, count, &result);
    // This flag stays false until the next successful open, while the drift is overwritten by each
    // measured call.
    if (last_stack_drift_ != 0) stack_always_kept_ = false;
    return result;
}

BOOL SaoriModule::load() {
    return load(directory_);
}

BOOL SaoriModule::load(const std::string& text) {
    return load(text, (long)text.size());
}

BOOL SaoriModule::load(const std::string& text, long length) {
    HGLOBAL block = host_block(text);
    // FALSE can thus mean that no block was to be had or that the module's load answered FALSE.
    // Once passed on, the block is the module's to release and is not touched again here.
    if (!block) return FALSE;
    module_call_in_progress = "load";
    BOOL result;
    if (calls_ == StackMeasured) {
        // The measuring call pushes 32-bit words, so the handle and the length are each narrowed
        // to one; this fits a 32-bit process.
        const uint32_t arguments[] = {(uint32_t)(uintptr_t)block, (uint32_t)length};
        result = (BOOL)measured_call((const void*)load_, arguments, 2);
    } else {
        result = load_(block, length);
    }
    module_call_in_progress = NULL;
    return result;
}

SaoriAnswer SaoriModule::request(const std::string& text) {
    return request(text, (long)text.size());
}

SaoriAnswer SaoriModule::request(const std::string& text, long length) {
    // The parentheses zero the plain fields, so a direct call reports a drift of 0 and an early
    // return has no stale length or address.
    SaoriAnswer answer = SaoriAnswer();
    HGLOBAL block = host_block(text);
    if (!block) {
        answer.problem = AnswerNoRequestBlock;
        return answer;
    }
    module_call_in_progress = "request";
    HGLOBAL response;
    if (calls_ == StackMeasured) {
        // The module gets the address of the local length, reads the request's size there and
        // overwrites it with the answer's. take_answer therefore sees the module's value, not the
        // caller's.
        const uint32_t arguments[] = {(uint32_t)(uintptr_t)block, (uint32_t)(uintptr_t)&length};
        response = (HGLOBAL)(uintptr_t)measured_call((const void*)request_, arguments, 2);
        answer.stack_drift = last_stack_drift_;
    } else {
        response = request_(block, &length);
    }
    module_call_in_progress = NULL;
    take_answer(response, length, &answer);
    return answer;
}

BOOL SaoriModule::unload() {
    module_call_in_progress = "unload";
    BOOL result = calls_ == StackMeasured ? (BOOL)measured_call((const void*)unload_, nullptr, 0)
                                          : unload_();
    module_call_in_progress = NULL;
    return result;
}

bool SaoriModule::close() {
    if (!library_) return false;
    // FreeLibrary runs the module's detach code when the last reference goes, so a crash there is
    // put down to DllMain.
    module_call_in_progress = "DllMain";
    bool freed = FreeLibrary(library_) != 0;
    module_call_in_progress = NULL;
    // The pointers are dropped even if FreeLibrary failed, so the object can be opened again and
    // the destructor does not retry.
    library_ = NULL;
    load_ = nullptr;
    request_ = nullptr;
    unload_ = nullptr;
    return freed;
}

BOOL SaoriModule::unload_and_close() {
    // The order matters: unload is code inside the library and must run while it is still mapped.
    BOOL result = unload();
    close();
    return result;
}

HGLOBAL host_block(const std::string& bytes) {
    HGLOBAL block = GlobalAlloc(GMEM_FIXED, bytes.size());
    // A fixed block's handle is its address, so it can be written to directly. The caller has to
    // check for null.
    if (block && !bytes.empty()) memcpy((void*)block, bytes.data(), bytes.size());
    return block;
}

std::string program_directory() {
    return directory_of(file_of(NULL));
}

std::string beside_program(const char* file_name) {
    // No separator is added, because the directory already ends in one.
    return program_directory() + file_name;
}
