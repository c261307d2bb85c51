// saori-host: calls a SAORI/1.0 module the way a host does, from the command
// line. See the usage text below and docs/interface.md for the exit codes.
#include <windows.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "host/saori_module.h"
#include "host/saori_requests.h"
#include "tools/saori-host/console.h"
#include "tools/saori-host/saori_text.h"

namespace {

// Exit codes beside those of the answers (0 for 2xx, else the status's first
// digit: 1, 3, 4 or 5).
const int ExitUsage = 2;
const int ExitBadAnswer = 6;
const int ExitNotLoaded = 7;
const int ExitCrashed = 8;

const char usage_text[] =
    "saori-host " ZARLO_VERSION ": calls a SAORI/1.0 module the way a host does\r\n"
    "usage: saori-host [OPTIONS] MODULE.dll ARG0 [ARG1 ...]   send EXECUTE with Argument0..n\r\n"
    "       saori-host [OPTIONS] --version MODULE.dll          send GET Version\r\n"
    "       saori-host [OPTIONS] --raw FILE MODULE.dll         send FILE byte for byte (- for stdin)\r\n"
    "       saori-host [OPTIONS] --repl MODULE.dll             one request per input line\r\n"
    "options: --charset UTF-8|Shift_JIS (default UTF-8), --sender NAME (default saori-host),\r\n"
    "         --security-level NAME (default Local), --help\r\n"
    "In arguments ^A stands for byte 0x01, ^^ for ^ and ^\" for \".\r\n"
    "Exit codes: 0 for 2xx, 1/3/4/5 for 1xx/3xx/4xx/5xx, 2 usage, 6 bad answer,\r\n"
    "            7 module not loaded, 8 module crashed or not cdecl.\r\n";

enum Mode { ModeExecute, ModeVersion, ModeRaw, ModeRepl };

struct Options {
    Mode mode;
    int code_page;
    RequestHeaders headers;
    std::wstring module_path;
    std::wstring raw_path;
    std::vector<std::string> arguments;  // in the request's charset, unescaped
};

int usage_error(const std::string& message) {
    report_error(message + " (saori-host --help shows the usage)");
    return ExitUsage;
}

std::string encode(const std::wstring& text, int code_page) {
    int size = WideCharToMultiByte(code_page, 0, text.c_str(), (int)text.size(), NULL, 0, NULL, NULL);
    std::string bytes(size > 0 ? size : 0, '\0');
    if (size > 0)
        WideCharToMultiByte(code_page, 0, text.c_str(), (int)text.size(), &bytes[0], size, NULL, NULL);
    return bytes;
}

bool same_name(const std::wstring& given, const wchar_t* name) {
    return _wcsicmp(given.c_str(), name) == 0;
}

// Answers -1 when the command line is good, else the exit code.
int parse_command_line(int argc, wchar_t** argv, Options* options) {
    options->mode = ModeExecute;
    options->code_page = CP_UTF8;
    options->headers.charset = "UTF-8";
    std::wstring sender = L"saori-host";
    std::wstring security_level = L"Local";
    bool mode_given = false;
    int at = 1;
    for (; at < argc && argv[at][0] == L'-' && argv[at][1] == L'-'; at++) {
        std::wstring option = argv[at];
        if (option == L"--") {
            at++;
            break;
        }
        if (option == L"--help") {
            write_out(usage_text);
            return 0;
        }
        bool takes_value = option == L"--charset" || option == L"--sender" ||
                           option == L"--security-level" || option == L"--raw";
        if (takes_value && at + 1 >= argc) return usage_error(encode(option, CP_UTF8) + " needs a value");
        std::wstring value = takes_value ? argv[++at] : L"";
        Mode mode = ModeExecute;
        if (option == L"--charset") {
            if (same_name(value, L"UTF-8")) {
                options->code_page = CP_UTF8;
                options->headers.charset = "UTF-8";
            } else if (same_name(value, L"Shift_JIS")) {
                options->code_page = 932;
                options->headers.charset = "Shift_JIS";
            } else {
                return usage_error("unknown charset " + encode(value, CP_UTF8) + " (UTF-8 or Shift_JIS)");
            }
            continue;
        } else if (option == L"--sender") {
            sender = value;
            continue;
        } else if (option == L"--security-level") {
            security_level = value;
            continue;
        } else if (option == L"--version") {
            mode = ModeVersion;
        } else if (option == L"--raw") {
            mode = ModeRaw;
            options->raw_path = value;
        } else if (option == L"--repl") {
            mode = ModeRepl;
        } else {
            return usage_error("unknown option " + encode(option, CP_UTF8));
        }
        if (mode_given) return usage_error("--version, --raw and --repl go alone");
        mode_given = true;
        options->mode = mode;
    }
    if (at >= argc) return usage_error("no module named");
    options->module_path = argv[at++];
    bool shift_jis = options->code_page == 932;
    options->headers.sender = encode(sender, options->code_page);
    options->headers.security_level = encode(security_level, options->code_page);
    for (; at < argc; at++)
        options->arguments.push_back(unescape_argument(encode(argv[at], options->code_page), shift_jis));
    if (options->mode == ModeExecute && options->arguments.empty())
        return usage_error("no ARG0 given");
    if (options->mode != ModeExecute && !options->arguments.empty())
        return usage_error("arguments after the module go only with EXECUTE");
    for (size_t i = 0; i < options->arguments.size(); i++)
        if (options->arguments[i].find_first_of("\r\n") != std::string::npos)
            return usage_error("Argument" + std::to_string(i) +
                               " holds a line break, which would end its header (--raw sends any text)");
    return -1;
}

bool read_file(const std::wstring& path, std::string* bytes, std::string* error) {
    HANDLE file = path == L"-" ? GetStdHandle(STD_INPUT_HANDLE)
                               : CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        *error = "cannot read " + encode(path, CP_UTF8) + " (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    char chunk[65536];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, NULL) && got > 0) bytes->append(chunk, got);
    if (path != L"-") CloseHandle(file);
    return true;
}

// A request is sent as it is, but a line that ends in LF alone is what a
// text editor's LF setting gives, and modules may read it otherwise.
void warn_of_lone_line_feeds(const std::string& request) {
    LoneLineFeeds found = find_lone_line_feeds(request);
    if (found.count == 0) return;
    std::string which = found.count == 1 ? "line " + std::to_string(found.first_line) + " of the request ends"
                                         : std::to_string(found.count) + " lines of the request end";
    std::string first = found.count == 1 ? "" : " (the first is line " + std::to_string(found.first_line) + ")";
    report_error("warning: " + which + " in LF alone" + first +
                 ", but SAORI/1.0 needs CR LF (Windows line ends) at the end of every line: a module"
                 " may read the request otherwise or answer 400. It is sent as it is; save the file"
                 " with CR LF line ends");
}

// Set once a call to the module moved the stack pointer. The first such call
// is reported; no request follows it, but unload still does, so that the
// module can undo what load did, and saori-host ends with ExitCrashed.
bool stack_moved;

// Whether every call so far left the stack pointer where it was.
bool stack_kept(const char* function, int32_t drift) {
    if (drift != 0 && !stack_moved) report_error(describe_stack_drift(function, drift));
    stack_moved = stack_moved || drift != 0;
    return !stack_moved;
}

// Reports one answer: the whole of it byte for byte with `raw`, else its
// status line and header lines. Answers the exit code.
int report_answer(const SaoriAnswer& answer, bool raw) {
    if (answer.problem != AnswerReadable) {
        report_error(describe_problem(answer));
        return ExitBadAnswer;
    }
    if (raw) write_out(answer.bytes);
    StatusLine status = read_status_line(answer.bytes);
    if (!status.saori) {
        if (answer.bytes.empty())
            report_error("the module answered an empty text");
        else
            report_error("the answer is not SAORI/1.0: " + visible(answer.bytes.substr(0, 60)));
        return ExitBadAnswer;
    }
    if (!raw) write_out(header_block_lines(answer.bytes));
    return exit_code_for_status(status.code);
}

// The request loop: one line, one request, until the input ends or a request
// moves the stack pointer. Answers the exit code of the last request, 0 when
// there was none.
int run_requests_from_input(SaoriModule& module, const Options& options) {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD console_mode;
    bool interactive = GetConsoleMode(input, &console_mode) != 0;
    int last_code = 0;
    std::string pending;
    bool ended = false;
    while (!ended) {
        if (interactive) write_err("> ");
        size_t newline;
        while ((newline = pending.find('\n')) == std::string::npos) {
            char chunk[4096];
            DWORD got = 0;
            if (!ReadFile(input, chunk, sizeof chunk, &got, NULL) || got == 0) {
                ended = true;
                break;
            }
            pending.append(chunk, got);
        }
        std::string line = pending.substr(0, newline);
        pending.erase(0, newline == std::string::npos ? std::string::npos : newline + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos) continue;
        size_t last = line.find_last_not_of(" \t");
        std::string request;
        if (line.substr(first, last - first + 1) == "--version") {
            request = version_request(options.headers);
        } else {
            std::vector<std::string> arguments = split_arguments(line, options.code_page == 932);
            bool line_break = false;
            for (const std::string& argument : arguments)
                line_break = line_break || argument.find('\r') != std::string::npos;
            if (line_break) {
                report_error("an argument holds a CR, which would end its header; line skipped");
                last_code = ExitUsage;
                continue;
            }
            request = execute_request(options.headers, arguments);
        }
        SaoriAnswer answer = module.request(request);
        if (!stack_kept("request", answer.stack_drift)) break;
        last_code = report_answer(answer, false);
    }
    return last_code;
}

// A crash inside the module ends the process with one line that says where,
// written with WriteFile, which still works inside the filter.
LONG WINAPI report_crash(EXCEPTION_POINTERS* exception) {
    char line[200];
    const char* where = module_call_in_progress;
    snprintf(line, sizeof line, "%s (exception 0x%08lX at 0x%08lX)",
             where ? where : "saori-host itself crashed",
             (unsigned long)exception->ExceptionRecord->ExceptionCode,
             (unsigned long)(uintptr_t)exception->ExceptionRecord->ExceptionAddress);
    report_error(where ? std::string("the module crashed in ") + line : std::string(line));
    ExitProcess(ExitCrashed);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    Options options = Options();
    int code = parse_command_line(argc, argv, &options);
    if (code >= 0) return code;

    std::string raw_request;
    if (options.mode == ModeRaw) {
        std::string error;
        if (!read_file(options.raw_path, &raw_request, &error)) return usage_error(error);
    }

    SetUnhandledExceptionFilter(report_crash);
    // Measured, so that a module of another calling convention is named as
    // such instead of crashing saori-host a moment later.
    SaoriModule module(SaoriModule::StackMeasured);
    if (!module.open(options.module_path)) {
        report_error(module.error());
        return ExitNotLoaded;
    }
    BOOL loaded = module.load();
    if (stack_kept("load", module.last_stack_drift())) {
        if (!loaded) report_error("warning: load answered FALSE");
        if (options.mode == ModeRepl) {
            code = run_requests_from_input(module, options);
        } else {
            std::string request;
            if (options.mode == ModeRaw)
                request = raw_request;
            else if (options.mode == ModeVersion)
                request = version_request(options.headers);
            else
                request = execute_request(options.headers, options.arguments);
            warn_of_lone_line_feeds(request);
            SaoriAnswer answer = module.request(request);
            if (stack_kept("request", answer.stack_drift))
                code = report_answer(answer, options.mode == ModeRaw);
        }
    }
    BOOL unloaded = module.unload();
    stack_kept("unload", module.last_stack_drift());
    module.close();
    if (stack_moved) return ExitCrashed;
    if (!unloaded) report_error("warning: unload answered FALSE");
    return code;
}
