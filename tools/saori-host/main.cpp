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
// As shells give a program that Ctrl+C ended: 128 and the signal's number.
const int ExitInterrupted = 130;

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
    "            7 module not loaded, 8 module crashed or not cdecl, 130 --repl interrupted.\r\n";

enum Mode { ModeExecute, ModeVersion, ModeRaw, ModeRepl };

struct Options {
    Mode mode;
    int code_page;
    RequestHeaders headers;
    std::wstring module_path;
    std::wstring raw_path;
    std::vector<std::string> arguments;  // in the request's charset, unescaped
};

// Every option, for the hint that options go before the module.
const wchar_t* const option_names[] = {L"--charset", L"--sender", L"--security-level", L"--version",
                                       L"--raw", L"--repl", L"--help", L"--"};

bool is_option_name(const wchar_t* argument) {
    for (const wchar_t* name : option_names)
        if (wcscmp(argument, name) == 0) return true;
    return false;
}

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
    bool options_ended = false;
    int at = 1;
    for (; at < argc && argv[at][0] == L'-' && argv[at][1] == L'-'; at++) {
        std::wstring option = argv[at];
        if (option == L"--") {
            at++;
            options_ended = true;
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
            if (value.empty()) return usage_error("--raw's FILE is empty (\"\"): give a file, or - for standard input");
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
    if (argv[at][0] == L'\0') return usage_error("the module's path is empty (\"\")");
    options->module_path = argv[at++];
    // Where an argument could be one of ours, the first such one is named;
    // it is still an argument, since a module may take one that looks so.
    const int first_argument = at;
    int first_option_like = -1;
    for (int later = at; later < argc && !options_ended && first_option_like < 0; later++)
        if (is_option_name(argv[later])) first_option_like = later;
    bool shift_jis = options->code_page == 932;
    options->headers.sender = encode(sender, options->code_page);
    options->headers.security_level = encode(security_level, options->code_page);
    for (; at < argc; at++)
        options->arguments.push_back(unescape_argument(encode(argv[at], options->code_page), shift_jis));
    if (options->mode == ModeExecute && options->arguments.empty())
        return usage_error("no ARG0 given");
    if (options->mode != ModeExecute && !options->arguments.empty())
        return usage_error("arguments after the module go only with EXECUTE" +
                           std::string(first_option_like >= 0 ? ", and options before the module" : ""));
    for (size_t i = 0; i < options->arguments.size(); i++)
        if (options->arguments[i].find_first_of("\r\n") != std::string::npos)
            return usage_error("Argument" + std::to_string(i) +
                               " holds a line break, which would end its header (--raw sends any text)");
    if (first_option_like >= 0)
        report_error("warning: Argument" + std::to_string(first_option_like - first_argument) + " is \"" +
                     encode(argv[first_option_like], CP_UTF8) +
                     "\", one of saori-host's options, which go before the module; it is sent as written");
    return -1;
}

// Where the request of --raw comes from, as its warnings and errors name it.
std::string source_name(const std::wstring& path) {
    return path == L"-" ? "standard input" : "\"" + encode(path, CP_UTF8) + "\"";
}

// The request as a warning names it: saori-host's own (no --raw path), the
// one on standard input, or the file's.
std::string request_name(const std::wstring& raw_path) {
    return raw_path.empty()    ? "the request"
           : raw_path == L"-" ? "the request on standard input"
                               : source_name(raw_path);
}

bool read_file(const std::wstring& path, std::string* bytes, std::string* error) {
    bool from_input = path == L"-";
    DWORD attributes = from_input ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        *error = "cannot read " + source_name(path) + ": that is a folder, not a file";
        return false;
    }
    HANDLE file = from_input ? GetStdHandle(STD_INPUT_HANDLE)
                             : CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        *error = "cannot read " + source_name(path) + ": " + system_message(GetLastError(), "the file");
        return false;
    }
    char chunk[65536];
    DWORD got = 0;
    bool read_whole = true;
    for (;;) {
        if (!ReadFile(file, chunk, sizeof chunk, &got, NULL)) {
            // A pipe whose writer has closed it has ended, as a file does.
            DWORD code = GetLastError();
            if (code != ERROR_BROKEN_PIPE && code != ERROR_HANDLE_EOF) {
                *error = "cannot read " + source_name(path) + ": " + system_message(code, "the file");
                read_whole = false;
            }
            break;
        }
        if (got == 0) break;
        bytes->append(chunk, got);
    }
    if (!from_input) CloseHandle(file);
    return read_whole;
}

// A request is sent as it is, but a line that ends in LF alone is what a
// text editor's LF setting gives, and modules may read it otherwise.
void warn_of_lone_line_feeds(const std::string& request, const std::wstring& raw_path) {
    LoneLineFeeds found = find_lone_line_feeds(request);
    if (found.count == 0) return;
    std::string where = request_name(raw_path);
    std::string which = found.count == 1 ? "line " + std::to_string(found.first_line) + " of " + where + " ends"
                                         : std::to_string(found.count) + " lines of " + where + " end";
    std::string first = found.count == 1 ? "" : " (the first is line " + std::to_string(found.first_line) + ")";
    // Only a file can be saved otherwise; a request of saori-host's own gets
    // an LF only from an option's value.
    std::string remedy = raw_path.empty()    ? "it comes from the value of --sender or --security-level"
                         : raw_path == L"-" ? "end each line with CR LF (\\r\\n)"
                                            : "save the file with CR LF (Windows) line ends";
    report_error("warning: " + which + " in LF alone" + first +
                 ", but SAORI/1.0 needs CR LF; sent as it is, a module may read it otherwise: " + remedy);
}

// And a request is read up to its blank line: without one, a module may take
// it for one cut short.
void warn_of_a_missing_blank_line(const std::string& request, const std::wstring& raw_path) {
    std::string where = request_name(raw_path);
    if (request.empty())
        report_error("warning: " + where + " is empty; sent as it is");
    else if (!ends_header_block(request))
        report_error("warning: " + where +
                     " has no blank line at its end, which ends a SAORI/1.0 request; sent as it is,"
                     " a module may take it for one cut short: end it with CR LF CR LF");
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

// Set by Ctrl+C or Ctrl+Break during the request loop, which then sends no
// further request. The console calls the handler on a thread of its own.
HANDLE interrupted;

BOOL WINAPI on_console_interrupt(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    SetEvent(interrupted);
    return TRUE;
}

// The request loop's input, read on a thread of its own: under Wine a console
// read goes on waiting through Ctrl+C, so the loop waits for either. One
// chunk at a time: the reader waits until the loop has taken it. The thread
// starts before the module is loaded and lasts until the process ends, so the
// module hears of no thread but the one that calls it, as without the loop.
struct InputReader {
    HANDLE input;
    HANDLE chunk_ready;
    HANDLE chunk_taken;
    char chunk[4096];
    DWORD got;  // 0 once the input has ended
};

InputReader input_reader;

DWORD WINAPI read_input(void* parameter) {
    InputReader* reader = (InputReader*)parameter;
    for (;;) {
        DWORD got = 0;
        SetLastError(0);
        BOOL read = ReadFile(reader->input, reader->chunk, sizeof reader->chunk, &got, NULL);
        // Windows' console ends a read that Ctrl+C cut short with this code,
        // maybe before the handler has run.
        if (got == 0 && GetLastError() == ERROR_OPERATION_ABORTED) SetEvent(interrupted);
        reader->got = read ? got : 0;
        SetEvent(reader->chunk_ready);
        if (reader->got == 0) Sleep(INFINITE);
        WaitForSingleObject(reader->chunk_taken, INFINITE);
    }
}

bool start_reading_input() {
    input_reader.input = GetStdHandle(STD_INPUT_HANDLE);
    interrupted = CreateEventA(NULL, TRUE, FALSE, NULL);
    input_reader.chunk_ready = CreateEventA(NULL, FALSE, FALSE, NULL);
    input_reader.chunk_taken = CreateEventA(NULL, FALSE, FALSE, NULL);
    HANDLE thread = CreateThread(NULL, 0, read_input, &input_reader, 0, NULL);
    if (!thread) {
        report_error("cannot read standard input: " + system_message(GetLastError(), "it"));
        return false;
    }
    CloseHandle(thread);
    return true;
}

// Appends the next chunk of input to `pending`; false once the input has
// ended or the loop was interrupted.
bool take_input(InputReader& reader, std::string* pending) {
    HANDLE events[] = {interrupted, reader.chunk_ready};
    if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return false;
    if (reader.got == 0) return false;
    pending->append(reader.chunk, reader.got);
    SetEvent(reader.chunk_taken);
    return true;
}

bool was_interrupted() {
    return WaitForSingleObject(interrupted, 0) == WAIT_OBJECT_0;
}

// The request loop: one line, one request, until the input ends, a line holds
// only the end-of-input character, a request moves the stack pointer or
// Ctrl+C comes. Answers the exit code of the last request, 0 when there was
// none, and ExitInterrupted after Ctrl+C.
int run_requests_from_input(SaoriModule& module, const Options& options) {
    DWORD console_mode;
    bool interactive = GetConsoleMode(input_reader.input, &console_mode) != 0;
    SetConsoleCtrlHandler(on_console_interrupt, TRUE);
    int last_code = 0;
    std::string pending;
    bool ended = false;
    while (!ended && !was_interrupted()) {
        if (interactive) write_err("> ");
        size_t newline;
        while ((newline = pending.find('\n')) == std::string::npos) {
            if (!take_input(input_reader, &pending)) {
                ended = true;
                break;
            }
        }
        if (was_interrupted()) break;
        std::string line = pending.substr(0, newline);
        pending.erase(0, newline == std::string::npos ? std::string::npos : newline + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (is_end_of_input_line(line)) break;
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
    if (!was_interrupted()) return last_code;
    if (interactive) write_err("\r\n");
    report_error("interrupted: no further request, the module is unloaded");
    return ExitInterrupted;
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
        // A file that cannot be read is no usage error, but keeps its exit code.
        if (!read_file(options.raw_path, &raw_request, &error)) {
            report_error(error);
            return ExitUsage;
        }
    }

    if (options.mode == ModeRepl && !start_reading_input()) return ExitUsage;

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
            warn_of_lone_line_feeds(request, options.raw_path);
            if (options.mode == ModeRaw) warn_of_a_missing_blank_line(request, options.raw_path);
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
