/*
 * Loads a DLL that exports `load`, `request` and `unload`, calls those exports and checks what
 * they hand back. `open_module` has to succeed first, since `call_load`, `send_request` and
 * finally `close_module` go through the function pointers it fills in. Input travels in fresh
 * global blocks that are not freed here after the call. An answer's address, size and length are
 * judged before its bytes are copied, and `module_call_in_progress` is set around the calls into
 * the module.
 */
#include "tools/saori-host/saori_module.h"

#include <stdio.h>

const char* volatile module_call_in_progress;

// The system's text for an error code, with "%1" standing for `subject`.
static std::string system_message(DWORD code, const std::string& subject) {
    char* text = NULL;
    // ALLOCATE_BUFFER makes the call store the address of a new buffer in `text`, hence the cast,
    // and LocalFree has to release it. IGNORE_INSERTS leaves "%1" in place for the replacement
    // below.
    DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  NULL, code, 0, (char*)&text, 0, NULL);
    std::string message(text ? text : "", length);
    LocalFree(text);
    // Trimmed so that the number can follow on the same line: on an English system code 193 with
    // "the file" gives "the file is not a valid Win32 application (error 193)".
    while (!message.empty() && (message.back() == '\r' || message.back() == '\n' ||
                                message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    for (size_t at; (at = message.find("%1")) != std::string::npos;) message.replace(at, 2, subject);
    char number[32];
    snprintf(number, sizeof number, "error %lu", (unsigned long)code);
    return message.empty() ? number : message + " (" + number + ")";
}

static std::string narrow(const std::wstring& text) {
    // With -1 as the length the count includes the NUL: "ab" gives 3, hence a string of 2. A
    // failure gives 0 and an empty result.
    int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, NULL, 0, NULL, NULL);
    std::string result(size > 0 ? size - 1 : 0, '\0');
    if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &result[0], size, NULL, NULL);
    return result;
}

// The module's directory as hosts pass it: the ANSI path of the loaded file,
// up to and including its last backslash.
static std::string module_directory(HMODULE library) {
    std::string path(MAX_PATH, '\0');
    for (;;) {
        // A path that does not fit is cut and the buffer's size returned, so only a smaller length
        // proves it whole; otherwise the buffer doubles, 260 to 520 and on. A failure returns 0,
        // which ends in an empty directory.
        DWORD length = GetModuleFileNameA(library, &path[0], (DWORD)path.size());
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    size_t last = path.find_last_of("\\/");
    return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

bool open_module(const std::wstring& path, SaoriModule* module, std::string* error) {
    *module = SaoriModule();
    // A full path, as hosts use: a bare name means the file here, never a DLL
    // of the same name on the system's search path.
    wchar_t full[32768];
    DWORD full_length = GetFullPathNameW(path.c_str(), 32768, full, NULL);
    if (full_length == 0 || full_length >= 32768) {
        *error = "cannot load " + narrow(path) + ": " + system_message(GetLastError(), narrow(path));
        return false;
    }
    // The flag has Windows look for the DLL's own dependencies in the DLL's directory, and it
    // needs the absolute path made above.
    HMODULE library = LoadLibraryExW(full, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!library) {
        // Saved first, because the `narrow` calls below use the Windows API and could replace the
        // last error.
        DWORD code = GetLastError();
        *error = "cannot load " + narrow(path) + ": " + system_message(code, "the file");
        if (code == ERROR_BAD_EXE_FORMAT) *error += "; a 32-bit Windows DLL is needed";
        return false;
    }
    const char* names[] = {"load", "request", "unload"};
    FARPROC found[3];
    for (int i = 0; i < 3; i++) {
        found[i] = GetProcAddress(library, names[i]);
        // One missing export undoes the load. `module` is filled only after all three are found,
        // so a failure leaves it cleared.
        if (!found[i]) {
            *error = narrow(path) + " exports no '" + names[i] + "' function";
            FreeLibrary(library);
            return false;
        }
    }
    module->library = library;
    module->load = (LoadFunction)(void*)found[0];
    module->request = (RequestFunction)(void*)found[1];
    module->unload = (UnloadFunction)(void*)found[2];
    module->directory = module_directory(library);
    return true;
}

// A fixed block holding `text`, no NUL after it. A fixed block of 0 bytes is
// still a valid block; one byte is asked for so that null means failure only.
static HGLOBAL host_block(const std::string& text) {
    HGLOBAL block = GlobalAlloc(GMEM_FIXED, text.empty() ? 1 : text.size());
    if (block) memcpy((void*)block, text.data(), text.size());
    return block;
}

BOOL call_load(const SaoriModule& module) {
    HGLOBAL block = host_block(module.directory);
    if (!block) return FALSE;
    module_call_in_progress = "load";
    BOOL result = module.load(block, (long)module.directory.size());
    module_call_in_progress = NULL;
    return result;
}

BOOL close_module(SaoriModule* module) {
    module_call_in_progress = "unload";
    BOOL result = module->unload();
    // FreeLibrary can run the DLL's DllMain, so that gets its own marker. `unload` has to come
    // before it, while its code is still mapped.
    module_call_in_progress = "DllMain";
    FreeLibrary(module->library);
    module_call_in_progress = NULL;
    *module = SaoriModule();
    return result;
}

static bool readable_protection(DWORD protect) {
    // PAGE_GUARD is added to a base protection, so PAGE_READWRITE | PAGE_GUARD would pass the test
    // below although reading there raises an exception.
    if (protect & (PAGE_GUARD | PAGE_NOACCESS)) return false;
    return (protect & (PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                       PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY)) != 0;
}

// Whether [address, address + size) is committed, readable memory that the
// process allocated itself (heap memory is private; a module's static data
// lies in its image and is no block the host may free).
enum MemoryVerdict { MemoryPrivate, MemoryForeign, MemoryUnreadable };

static MemoryVerdict examine_memory(uintptr_t address, size_t size) {
    // A size of 0 still checks one byte. An end below the start means the sum wrapped round.
    uintptr_t end = address + (size ? size : 1);
    if (end < address) return MemoryUnreadable;
    MemoryVerdict verdict = MemoryPrivate;
    while (address < end) {
        MEMORY_BASIC_INFORMATION region;
        if (VirtualQuery((const void*)address, &region, sizeof region) == 0) return MemoryUnreadable;
        if (region.State != MEM_COMMIT || !readable_protection(region.Protect))
            return MemoryUnreadable;
        if (region.Type != MEM_PRIVATE) verdict = MemoryForeign;
        // One query covers only a run of pages with like attributes, so a long range takes several
        // turns, each starting where the last region ended.
        uintptr_t region_end = (uintptr_t)region.BaseAddress + region.RegionSize;
        if (region_end <= address) return MemoryUnreadable;
        address = region_end;
    }
    return verdict;
}

Answer send_request(const SaoriModule& module, const std::string& text) {
    Answer answer = Answer();
    HGLOBAL block = host_block(text);
    if (!block) {
        answer.problem = AnswerNoRequestBlock;
        return answer;
    }
    long length = (long)text.size();
    module_call_in_progress = "request";
    // `length` goes in as the request's size and is read back as the answer's; a module that
    // leaves it alone seems to answer with the request's length.
    HGLOBAL response = module.request(block, &length);
    module_call_in_progress = NULL;
    answer.length = length;
    answer.address = (uintptr_t)response;
    if (!response) {
        answer.problem = AnswerNull;
        return answer;
    }
    // Only the first byte is looked at before the block is known to be one:
    // GlobalSize of an address that is not even readable is not safe everywhere.
    switch (examine_memory(answer.address, 1)) {
    case MemoryUnreadable:
        answer.problem = AnswerUnreadable;
        return answer;
    case MemoryForeign:
        answer.problem = AnswerNotGlobal;
        return answer;
    case MemoryPrivate:
        break;
    }
    answer.block_size = GlobalSize(response);
    // GlobalSize gives 0 for what is no global block. With a length of 0 that passes as an empty
    // answer, and the release at the end is skipped.
    if (answer.block_size == 0 && length != 0) {
        answer.problem = AnswerNotGlobal;
        return answer;
    }
    // The sign is tested first, as the cast below would turn -1 into a huge size. A length of 12
    // for a block of 10 is beyond it. Neither case copies bytes, yet both reach the release.
    if (length < 0) {
        answer.problem = AnswerNegativeLength;
    } else if ((unsigned long)length > answer.block_size) {
        answer.problem = AnswerBeyondBlock;
    } else if (examine_memory(answer.address, (size_t)length) == MemoryUnreadable) {
        answer.problem = AnswerUnreadable;
        return answer;
    } else {
        answer.problem = AnswerReadable;
        answer.bytes.assign((const char*)response, (size_t)length);
    }
    if (answer.block_size != 0) GlobalFree(response);
    return answer;
}

std::string describe_problem(const Answer& answer) {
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
        snprintf(text, sizeof text,
                 "the module answered a block at 0x%08lx that is not readable memory "
                 "(length %ld)",
                 (unsigned long)answer.address, answer.length);
        break;
    case AnswerNotGlobal:
        snprintf(text, sizeof text,
                 "the module answered a block at 0x%08lx that is not global memory "
                 "(length %ld)",
                 (unsigned long)answer.address, answer.length);
        break;
    case AnswerBeyondBlock:
        snprintf(text, sizeof text,
                 "the module answered a length of %ld, beyond its block of %lu bytes",
                 answer.length, (unsigned long)answer.block_size);
        break;
    }
    return text;
}
