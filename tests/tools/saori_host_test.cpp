// saori-host as a ghost author meets it: run as a child process, its output
// and exit code compared byte for byte. The module it calls is zarlo.dll or
// our test module, whose Argument0 picks a misbehaviour and which otherwise
// echoes the request's lines as Value headers; builds of the test module and
// the Windows tests' misbehaving module break the calling convention.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

namespace {

struct HostRun {
    DWORD exit_code;
    std::string out;
    std::string err;
};

std::wstring directory_of_this_program() {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(NULL, path, MAX_PATH);
    std::wstring text(path, length);
    return text.substr(0, text.find_last_of(L'\\') + 1);
}

const std::wstring kBuild = directory_of_this_program();
const std::wstring kTestModule = kBuild + L"test-modules\\saori_test_module.dll";
const std::wstring kNoUnloadModule = kBuild + L"test-modules\\saori_test_no_unload.dll";
const std::wstring kStdcallRequestModule = kBuild + L"test-modules\\saori_test_stdcall_request.dll";
const std::wstring kStdcallUnloadModule = kBuild + L"test-modules\\saori_test_stdcall_unload.dll";
const std::wstring kStdcallRequestUnloadModule = kBuild + L"test-modules\\saori_test_stdcall_request_unload.dll";
const std::wstring kStdcallModule = kBuild + L"misbehaving_module.dll";
const std::wstring kZarlo = kBuild + L"zarlo.dll";
const std::wstring kZarloCharset = kBuild + L"zarlo-charset.dll";

// One argument quoted the way the C run-time splits a command line.
std::wstring quoted(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\"") == std::wstring::npos) return argument;
    std::wstring text = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            backslashes++;
            continue;
        }
        text.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        text += c;
    }
    return text + std::wstring(backslashes * 2, L'\\') + L"\"";
}

std::string read_all(HANDLE pipe) {
    std::string bytes;
    char chunk[4096];
    DWORD got;
    while (ReadFile(pipe, chunk, sizeof chunk, &got, NULL) && got > 0) bytes.append(chunk, got);
    return bytes;
}

// Starts saori-host with `arguments` in the build directory, with the
// standard handles given (a null input: the console's own).
BOOL start_host(const std::vector<std::wstring>& arguments, HANDLE input, HANDLE output, HANDLE error,
                DWORD creation_flags, PROCESS_INFORMATION* process) {
    std::wstring command = quoted(kBuild + L"saori-host.exe");
    for (const std::wstring& argument : arguments) command += L" " + quoted(argument);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = error;
    return CreateProcessW(NULL, &command[0], NULL, NULL, TRUE, creation_flags, NULL, kBuild.c_str(), &startup,
                          process);
}

// Runs saori-host with `arguments`, feeding it `input`, in the build directory.
HostRun run_host(const std::vector<std::wstring>& arguments, const std::string& input = "") {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
    HANDLE in_read, in_write, out_read, out_write, err_read, err_write;
    CreatePipe(&in_read, &in_write, &inherit, 0);
    CreatePipe(&out_read, &out_write, &inherit, 0);
    CreatePipe(&err_read, &err_write, &inherit, 0);
    for (HANDLE ours : {in_write, out_read, err_read}) SetHandleInformation(ours, HANDLE_FLAG_INHERIT, 0);

    PROCESS_INFORMATION process = {};
    HostRun run = {~0u, "", ""};
    BOOL started = start_host(arguments, in_read, out_write, err_write, 0, &process);
    CloseHandle(in_read);
    CloseHandle(out_write);
    CloseHandle(err_write);
    if (!started) {
        ADD_FAILURE() << "cannot start saori-host.exe, error " << GetLastError();
        for (HANDLE ours : {in_write, out_read, err_read}) CloseHandle(ours);
        return run;
    }
    std::thread writer([&] {
        DWORD written;
        if (!input.empty()) WriteFile(in_write, input.data(), (DWORD)input.size(), &written, NULL);
        CloseHandle(in_write);
    });
    std::thread err_reader([&] { run.err = read_all(err_read); });
    run.out = read_all(out_read);
    err_reader.join();
    writer.join();
    if (WaitForSingleObject(process.hProcess, 30000) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 99);
        ADD_FAILURE() << "saori-host did not end";
    }
    GetExitCodeProcess(process.hProcess, &run.exit_code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    CloseHandle(out_read);
    CloseHandle(err_read);
    return run;
}

std::wstring wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

std::string narrow(const std::wstring& text) {
    std::string bytes(text.size() * 3, '\0');
    bytes.resize(WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), &bytes[0],
                                     (int)bytes.size(), NULL, NULL));
    return bytes;
}

// Line ends written out, for naming a request in a failure.
std::string with_line_ends_shown(const std::string& text) {
    std::string shown;
    for (char c : text) shown += c == '\r' ? "\\r" : c == '\n' ? "\\n" : std::string(1, c);
    return shown;
}

// The test module's echo of a request whose lines are `lines`, as saori-host
// shows it: the header lines up to the blank line.
std::string echo_of(const std::vector<std::string>& lines, int request = 1) {
    std::string text = "SAORI/1.0 200 OK\r\nOther: no\r\nValue: no\r\nValue1x: no\r\nResults: no\r\n"
                       "Result: request " + std::to_string(request) + ", 1 load\r\n";
    for (size_t i = 0; i < lines.size(); i++) text += "Value" + std::to_string(i) + ": " + lines[i] + "\r\n";
    return text;
}

std::vector<std::string> execute_lines(const std::vector<std::string>& arguments,
                                       const std::string& charset = "UTF-8",
                                       const std::string& sender = "saori-host",
                                       const std::string& level = "Local") {
    std::vector<std::string> lines = {"EXECUTE SAORI/1.0", "Charset: " + charset,
                                      "Sender: " + sender, "SecurityLevel: " + level};
    for (size_t i = 0; i < arguments.size(); i++)
        lines.push_back("Argument" + std::to_string(i) + ": " + arguments[i]);
    return lines;
}

// An error run: exactly one line on standard error (so the test module had
// its unload and was freed), nothing on standard output.
void expect_error(const HostRun& run, DWORD exit_code, const std::string& fragment) {
    EXPECT_EQ(run.exit_code, exit_code);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("saori-host: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(fragment), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("\r\n"), run.err.size() - 2) << "one line: " << run.err;
}

// saori-host's warning of line ends that are LF alone, from the words that
// say which lines of what, and what to do for a file or for standard input.
std::string lone_line_feed_warning(const std::string& which, bool from_file = false) {
    return "saori-host: warning: " + which +
           ", but SAORI/1.0 needs CR LF; sent as it is, a module may read it otherwise: " +
           (from_file ? "save the file with CR LF (Windows) line ends" : "end each line with CR LF (\\r\\n)") +
           "\r\n";
}

// Its warning of a request of --raw without the blank line at its end.
std::string missing_blank_line_warning(const std::string& what) {
    return "saori-host: warning: " + what +
           " has no blank line at its end, which ends a SAORI/1.0 request; sent as it is, a module may take"
           " it for one cut short: end it with CR LF CR LF\r\n";
}

TEST(SaoriHost, SendsHeadersAndArgumentsAndShowsTheAnswersHeaderLines) {
    HostRun run = run_host({kTestModule, L"first", L"two words", L"", L"\u65E5\u672C"});
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(run.out, echo_of(execute_lines({"first", "two words", "", "\xE6\x97\xA5\xE6\x9C\xAC"})));
    EXPECT_EQ(run.err, "");
}

TEST(SaoriHost, HeaderOptionsAndShiftJisArguments) {
    // U+FF0F is 0x81 0x5E in Shift_JIS: its second byte is a caret, which
    // must not start an escape with the A after it.
    HostRun run = run_host({L"--charset", L"shift_jis", L"--sender", L"ghost", L"--security-level",
                        L"External", kTestModule, L"\u65E5\u672C", L"\uFF0FA"});
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(run.out, echo_of(execute_lines({"\x93\xFA\x96\x7B", "\x81\x5E" "A"}, "Shift_JIS",
                                             "ghost", "External")));
    EXPECT_EQ(run.err, "");
}

TEST(SaoriHost, EscapeWritesByteOneAndEscapesItself) {
    const struct {
        const wchar_t* written;
        const char* sent;
    } cases[] = {
        {L"1^A2", "1\x01" "2"},  {L"^A^A", "\x01\x01"},  {L"^^A", "^A"},
        {L"^^^A", "^\x01"},      {L"^^^^", "^^"},        {L"^\"x^\"", "\"x\""},
        {L"^a", "^a"},           {L"^B", "^B"},          {L"end^", "end^"},
        {L"^", "^"},             {L"a\\1", "a\\1"},
    };
    std::vector<std::wstring> arguments = {kTestModule};
    std::vector<std::string> sent;
    for (const auto& c : cases) {
        arguments.push_back(c.written);
        sent.push_back(c.sent);
    }
    HostRun run = run_host(arguments);
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(run.out, echo_of(execute_lines(sent)));
}

TEST(SaoriHost, VersionSendsGetVersion) {
    HostRun run = run_host({L"--version", kTestModule});
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(run.out, echo_of({"GET Version SAORI/1.0", "Charset: UTF-8", "Sender: saori-host",
                                "SecurityLevel: Local"}));
    EXPECT_EQ(run.err, "");
}

TEST(SaoriHost, LoadGetsTheModuleDirectoryInAFixedBlockWithoutNul) {
    // Named relative to the working directory, the build directory.
    HostRun run = run_host({L"test-modules\\saori_test_module.dll", L"load-text"});
    std::wstring directory = kBuild + L"test-modules\\";
    std::string expected(directory.size() * 2, '\0');
    expected.resize(WideCharToMultiByte(CP_ACP, 0, directory.c_str(), (int)directory.size(), &expected[0],
                                        (int)expected.size(), NULL, NULL));
    // Wine gives the drive letter of its own mapping; compare without case.
    ASSERT_EQ(run.exit_code, 0u) << run.err;
    std::string prefix = "SAORI/1.0 200 OK\r\nResult: " + std::to_string(expected.size()) + "\r\nValue0: ";
    ASSERT_EQ(run.out.substr(0, prefix.size()), prefix);
    std::string value = run.out.substr(prefix.size(), expected.size());
    EXPECT_EQ(CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, value.c_str(), -1, expected.c_str(), -1),
              CSTR_EQUAL) << value << " vs " << expected;
    EXPECT_EQ(run.out.substr(prefix.size() + expected.size()), "\r\nValue1: fixed\r\n");
}

TEST(SaoriHost, RawSendsAndPrintsByteForByte) {
    // NUL, 0x01, 0xFF, a lone CR, a lone LF and Ctrl-Z: each would be lost
    // or changed by text-mode reading or writing. The length is the text's
    // own, for the NUL in it.
    static const char text[] = "EXECUTE SAORI/1.0\r\nArgument0: mirror\r\nArgument1: \0\x01\xff\r\r\n\n\x1a"
                               "\r\n\r\nafter";
    const std::string request(text, sizeof text - 1);
    std::wstring file = kBuild + L"saori-host-raw-request.bin";
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    DWORD written;
    ASSERT_TRUE(WriteFile(handle, request.data(), (DWORD)request.size(), &written, NULL));
    CloseHandle(handle);

    HostRun from_file = run_host({L"--raw", file, kTestModule});
    EXPECT_EQ(from_file.exit_code, 0u);
    EXPECT_EQ(from_file.out, "SAORI/1.0 200 OK\r\n\r\n" + request);
    EXPECT_EQ(from_file.err, lone_line_feed_warning("line 4 of \"" + narrow(file) + "\" ends in LF alone", true));
    HostRun from_input = run_host({L"--raw", L"-", kTestModule}, request);
    EXPECT_EQ(from_input.out, "SAORI/1.0 200 OK\r\n\r\n" + request);
    EXPECT_EQ(from_input.err,
              lone_line_feed_warning("line 4 of the request on standard input ends in LF alone"));
    DeleteFileW(file.c_str());

    // An answer that is not SAORI/1.0 is still shown whole, then reported.
    HostRun garbage = run_host({L"--raw", L"-", kTestModule}, "EXECUTE SAORI/1.0\r\nArgument0: garbage\r\n\r\n");
    EXPECT_EQ(garbage.exit_code, 6u);
    EXPECT_EQ(garbage.out, std::string("\x89PNG\r\n\x1a\n\0\xff\x01 tail", 16));
    EXPECT_NE(garbage.err.find("not SAORI/1.0"), std::string::npos) << garbage.err;
}

// A request file saved with LF line ends: zarlo.dll reads GET Version in it,
// but not EXECUTE, so the warning comes before either answer. What is sent
// and the exit code stay those of the file as it is (the mirror answers the
// request's bytes after its own blank line).
TEST(SaoriHost, WarnsOfLinesThatEndInLFAloneAndSendsThemAsTheyAre) {
    const std::string mirror = "EXECUTE SAORI/1.0\r\nArgument0: mirror\r\n";
    const struct {
        const std::wstring& module;
        std::string request;
        std::string out;     // empty for the mirror's: its status, a blank line, the request
        DWORD exit_code;
        const char* warned;  // the warning's first words, null for none
    } cases[] = {
        {kZarlo, "EXECUTE SAORI/1.0\nArgument0: hwnd\nArgument1: 0\nArgument2: 0\n\n",
         "SAORI/1.0 400 Bad Request\r\n\r\n", 4,
         "5 lines of the request on standard input end in LF alone (the first is line 1)"},
        {kZarlo, "GET Version SAORI/1.0\n\n", "SAORI/1.0 204 No Content\r\n\r\n", 0,
         "2 lines of the request on standard input end in LF alone (the first is line 1)"},
        {kZarlo, "\nGET Version SAORI/1.0\r\n\r\n", "SAORI/1.0 400 Bad Request\r\n\r\n", 4,
         "line 1 of the request on standard input ends in LF alone"},
        {kZarlo, "GET Version SAORI/1.0\r\n\r\n", "SAORI/1.0 204 No Content\r\n\r\n", 0, nullptr},
        {kTestModule, mirror + "Argument1: a\nb\r\n\n", "", 0,
         "2 lines of the request on standard input end in LF alone (the first is line 3)"},
        {kTestModule, mirror + "\n", "", 0, "line 3 of the request on standard input ends in LF alone"},
        // A lone CR, and a CR before CR LF, are no LF alone.
        {kTestModule, mirror + "Argument1: a\rb\r\r\n\r\n", "", 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(with_line_ends_shown(c.request));
        HostRun run = run_host({L"--raw", L"-", c.module}, c.request);
        EXPECT_EQ(run.exit_code, c.exit_code);
        EXPECT_EQ(run.out, c.out.empty() ? "SAORI/1.0 200 OK\r\n\r\n" + c.request : c.out);
        EXPECT_EQ(run.err, c.warned ? lone_line_feed_warning(c.warned) : "");
    }
}

// A request of --raw is read by modules up to its blank line; one without it
// is sent as it is, with a warning. An LF alone ends a line here, as the
// warning of those says on its own.
TEST(SaoriHost, WarnsOfARawRequestWithoutItsBlankLine) {
    const std::string on_input = "the request on standard input";
    const struct {
        std::string request;
        std::string out;
        DWORD exit_code;
        std::string err;
    } cases[] = {
        {"GET Version SAORI/1.0\r\n", "SAORI/1.0 204 No Content\r\n\r\n", 0, missing_blank_line_warning(on_input)},
        {"GET Version SAORI/1.0", "SAORI/1.0 204 No Content\r\n\r\n", 0, missing_blank_line_warning(on_input)},
        // An empty first line is no blank line after the request line.
        {"\r\nGET Version SAORI/1.0\r\n", "SAORI/1.0 400 Bad Request\r\n\r\n", 4,
         missing_blank_line_warning(on_input)},
        {"GET Version SAORI/1.0\n", "SAORI/1.0 204 No Content\r\n\r\n", 0,
         lone_line_feed_warning("line 1 of " + on_input + " ends in LF alone") + missing_blank_line_warning(on_input)},
        {"", "SAORI/1.0 400 Bad Request\r\n\r\n", 4, "saori-host: warning: " + on_input + " is empty; sent as it is\r\n"},
        // Whatever follows the blank line is the module's business.
        {"GET Version SAORI/1.0\r\n\r\nmore", "SAORI/1.0 204 No Content\r\n\r\n", 0, ""},
        {"GET Version SAORI/1.0\r\nCharset: UTF-8\r\n\r\n", "SAORI/1.0 204 No Content\r\n\r\n", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(with_line_ends_shown(c.request));
        HostRun run = run_host({L"--raw", L"-", kZarlo}, c.request);
        EXPECT_EQ(run.exit_code, c.exit_code);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }

    // From a file, the warning names it.
    std::wstring file = kBuild + L"saori-host-cut-request.txt";
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    DWORD written;
    ASSERT_TRUE(WriteFile(handle, "GET Version SAORI/1.0\r\n", 23, &written, NULL));
    CloseHandle(handle);
    HostRun from_file = run_host({L"--raw", file, kZarlo});
    DeleteFileW(file.c_str());
    EXPECT_EQ(from_file.exit_code, 0u);
    EXPECT_EQ(from_file.err, missing_blank_line_warning("\"" + narrow(file) + "\""));
}

// A file that --raw cannot read is no fault of the command line: the line
// quotes its name and gives the system's reason, without the usage hint, and
// the exit code stays 2.
TEST(SaoriHost, ReportsARawFileThatCannotBeRead) {
    const std::wstring missing = kBuild + L"no-such-request.txt";
    const struct {
        std::wstring file;
        std::string begins;
        std::string ends;
    } cases[] = {
        {missing, "saori-host: cannot read \"" + narrow(missing) + "\": ", " (error 2)\r\n"},
        {L"no-such-request.txt", "saori-host: cannot read \"no-such-request.txt\": ", " (error 2)\r\n"},
        {kBuild + L"test-modules", "saori-host: cannot read \"" + narrow(kBuild) + "test-modules\": ",
         "that is a folder, not a file\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(narrow(c.file));
        HostRun run = run_host({L"--raw", c.file, kTestModule});
        EXPECT_EQ(run.exit_code, 2u);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind(c.begins, 0), 0u) << run.err;
        ASSERT_GE(run.err.size(), c.ends.size());
        EXPECT_EQ(run.err.substr(run.err.size() - c.ends.size()), c.ends) << run.err;
        EXPECT_EQ(run.err.find("--help"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("\r\n"), run.err.size() - 2) << "one line: " << run.err;
    }
}

TEST(SaoriHost, ReplKeepsTheModuleLoadedAndSendsALinePerRequest) {
    HostRun run = run_host({L"--repl", kTestModule},
                       "hwnds \"1^A2\" \"\"\r\n"
                       "\n"
                       "  --version  \n"
                       "a\tb  \"c \"\"d\"  ^\"q\n"
                       "last");
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(run.out, echo_of(execute_lines({"hwnds", "1\x01" "2", ""}), 1) +
                           echo_of({"GET Version SAORI/1.0", "Charset: UTF-8", "Sender: saori-host",
                                    "SecurityLevel: Local"},
                                   2) +
                           echo_of(execute_lines({"a", "b", "c d", "\"q"}), 3) +
                           echo_of(execute_lines({"last"}), 4));
    EXPECT_EQ(run.err, "");

    // The exit code is that of the last request.
    HostRun failing = run_host({L"--repl", kTestModule}, "status \"SAORI/1.0 200 OK\"\nstatus \"SAORI/1.0 404 Gone\"\n");
    EXPECT_EQ(failing.exit_code, 4u);
    EXPECT_EQ(failing.out, "SAORI/1.0 200 OK\r\nSAORI/1.0 404 Gone\r\n");
    // A bad answer is reported and the loop goes on.
    HostRun going_on = run_host({L"--repl", kTestModule}, "null\nstatus \"SAORI/1.0 204 No Content\"\n");
    EXPECT_EQ(going_on.exit_code, 0u);
    EXPECT_EQ(going_on.out, "SAORI/1.0 204 No Content\r\n");
    EXPECT_NE(going_on.err.find("null block"), std::string::npos) << going_on.err;
}

// A line of only the end-of-input character, which a terminal under Wine
// passes on as a byte (Ctrl+D, 0x04; Ctrl+Z, 0x1A), ends the input: nothing
// after it is sent, and the exit code is that of the last request.
TEST(SaoriHost, ReplEndsAtALineOfTheEndOfInputCharacter) {
    const std::string gone = "status \"SAORI/1.0 404 Gone\"\n";
    const struct {
        std::string input;
        std::string out;
        DWORD exit_code;
    } cases[] = {
        {gone + "\x04\ntell\n", "SAORI/1.0 404 Gone\r\n", 4},
        {gone + "\x1a\r\ntell\n", "SAORI/1.0 404 Gone\r\n", 4},
        {gone + " \t\x04 \r\ntell\n", "SAORI/1.0 404 Gone\r\n", 4},
        {gone + "\x04", "SAORI/1.0 404 Gone\r\n", 4},
        {"\x1a\ntell\n", "", 0},
        // Beside other text it is an argument like any other byte.
        {"\x04x\n", echo_of(execute_lines({"\x04x"})), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(with_line_ends_shown(c.input));
        HostRun run = run_host({L"--repl", kTestModule}, c.input);
        EXPECT_EQ(run.exit_code, c.exit_code);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "");
    }
}

// saori-host at a console, as run in a terminal: a console of its own, with
// no window (Wine makes it without an X window), whose input is its standard
// input, the handle left null for the console to fill in; its output goes to
// pipes. This process attaches to that console to type into it, Ctrl+C
// included, which reaches every process attached, so this one lets it pass.
// (A console made by this process with AllocConsole was now and then unusable
// under Wine with many programs starting at once, seen: error 6.)
BOOL WINAPI let_interrupt_pass(DWORD) {
    return TRUE;
}

class ConsoleRun {
public:
    explicit ConsoleRun(const std::vector<std::wstring>& arguments) {
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
        HANDLE out_write, err_write;
        CreatePipe(&out_read_, &out_write, &inherit, 0);
        CreatePipe(&err_read_, &err_write, &inherit, 0);
        SetHandleInformation(out_read_, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(err_read_, HANDLE_FLAG_INHERIT, 0);
        PROCESS_INFORMATION process = {};
        if (start_host(arguments, NULL, out_write, err_write, CREATE_NO_WINDOW, &process)) {
            process_ = process.hProcess;
            CloseHandle(process.hThread);
        } else {
            ADD_FAILURE() << "cannot start saori-host.exe, error " << GetLastError();
        }
        CloseHandle(out_write);
        CloseHandle(err_write);
        if (!process_) return;
        FreeConsole();
        bool attached = false;
        for (int tries = 0; tries < 100 && !(attached = AttachConsole(process.dwProcessId)); tries++) Sleep(20);
        if (!attached) {
            ADD_FAILURE() << "cannot attach to saori-host's console, error " << GetLastError();
            return;
        }
        SetConsoleCtrlHandler(let_interrupt_pass, TRUE);
        console_input_ = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     NULL, OPEN_EXISTING, 0, NULL);
        if (console_input_ == INVALID_HANDLE_VALUE) ADD_FAILURE() << "no console input, error " << GetLastError();
    }

    ~ConsoleRun() {
        if (process_) {
            TerminateProcess(process_, 99);
            CloseHandle(process_);
        }
        for (HANDLE ours : {out_read_, err_read_})
            if (ours) CloseHandle(ours);
        if (console_input_ != INVALID_HANDLE_VALUE) CloseHandle(console_input_);
        FreeConsole();
        SetConsoleCtrlHandler(let_interrupt_pass, FALSE);
    }

    // Keys as typed: CR for Enter, a control character with Ctrl held.
    void type(const std::wstring& keys) {
        for (wchar_t key : keys) {
            bool control = key < 0x20 && key != L'\r';
            INPUT_RECORD records[2] = {};
            for (int i = 0; i < 2; i++) {
                KEY_EVENT_RECORD& event = records[i].Event.KeyEvent;
                records[i].EventType = KEY_EVENT;
                event.bKeyDown = i == 0;
                event.wRepeatCount = 1;
                event.wVirtualKeyCode = key == L'\r' ? VK_RETURN : control ? L'A' + key - 1 : 0;
                event.uChar.UnicodeChar = key;
                event.dwControlKeyState = control ? LEFT_CTRL_PRESSED : 0;
            }
            DWORD written;
            ASSERT_TRUE(WriteConsoleInputW(console_input_, records, 2, &written)) << "error " << GetLastError();
        }
    }

    // Ctrl+C as a user gives it. Wine's console turns the typed key into the
    // interrupt; Windows' does so for keys of the keyboard only, so there
    // the console is told to send it, as the key would.
    void interrupt() {
        if (GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version"))
            type(L"\x03");
        else
            EXPECT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << GetLastError();
    }

    // Waits until `text` shows on standard error, or on standard output.
    bool wait_for_err(const std::string& text) { return wait_for(err, text); }
    bool wait_for_out(const std::string& text) { return wait_for(out, text); }

    // Waits for saori-host to end and answers its exit code.
    DWORD finish() {
        if (!process_) return ~0u;
        DWORD exit_code = ~0u;
        for (int waited = 0; waited < 1500 && WaitForSingleObject(process_, 20) == WAIT_TIMEOUT; waited++)
            take_output();
        if (!GetExitCodeProcess(process_, &exit_code) || exit_code == STILL_ACTIVE)
            ADD_FAILURE() << "saori-host did not end";
        take_output();
        return exit_code;
    }

    std::string out;
    std::string err;

private:
    static void take_from(HANDLE pipe, std::string* bytes) {
        DWORD waiting = 0;
        while (PeekNamedPipe(pipe, NULL, 0, NULL, &waiting, NULL) && waiting > 0) {
            char chunk[4096];
            DWORD got = 0;
            if (!ReadFile(pipe, chunk, sizeof chunk < waiting ? sizeof chunk : waiting, &got, NULL)) return;
            bytes->append(chunk, got);
        }
    }

    void take_output() {
        take_from(out_read_, &out);
        take_from(err_read_, &err);
    }

    bool wait_for(const std::string& stream, const std::string& text) {
        for (int waited = 0; waited < 1500; waited++) {
            take_output();
            if (stream.find(text) != std::string::npos) return true;
            Sleep(20);
        }
        return false;
    }

    HANDLE console_input_ = INVALID_HANDLE_VALUE;
    HANDLE out_read_ = NULL;
    HANDLE err_read_ = NULL;
    HANDLE process_ = NULL;
};

const std::string kInterrupted = "saori-host: interrupted: no further request, the module is unloaded\r\n";

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Whether the test module saw as many unloads as loads and was freed: it
// tells otherwise on standard error.
void expect_module_unloaded(const std::string& err) {
    EXPECT_EQ(err.find(" unload\r\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("never freed"), std::string::npos) << err;
}

// Typed Ctrl+D ends the input as a line of its own; what is typed after it
// is not sent.
TEST(SaoriHost, ReplAtAConsoleEndsAtCtrlD) {
    for (const wchar_t* end_of_input : {L"\x04", L"\x1a"}) {
        SCOPED_TRACE(end_of_input[0] == 4 ? "Ctrl+D" : "Ctrl+Z");
        ConsoleRun run({L"--repl", kTestModule});
        run.type(L"status \"SAORI/1.0 404 Gone\"\r" + std::wstring(end_of_input) + L"\rtell\r");
        EXPECT_EQ(run.finish(), 4u);
        EXPECT_EQ(run.out, "SAORI/1.0 404 Gone\r\n");
        EXPECT_EQ(run.err.find("request 2 came"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("> "), 0u) << "a prompt at a console: " << run.err;
        expect_module_unloaded(run.err);
    }
}

// Ctrl+C ends the session non-zero, with the module unloaded: while it waits
// for a line, and while a request runs, whose answer still shows; a line
// typed after it is not sent.
TEST(SaoriHost, ReplAtAConsoleStopsAtCtrlC) {
    {
        SCOPED_TRACE("waiting for a line");
        ConsoleRun run({L"--repl", kTestModule});
        run.type(L"status \"SAORI/1.0 404 Gone\"\r");
        ASSERT_TRUE(run.wait_for_out("SAORI/1.0 404 Gone\r\n")) << run.err;
        run.interrupt();
        EXPECT_EQ(run.finish(), 130u);
        EXPECT_EQ(run.out, "SAORI/1.0 404 Gone\r\n");
        EXPECT_TRUE(ends_with(run.err, kInterrupted)) << run.err;
        expect_module_unloaded(run.err);
    }
    {
        SCOPED_TRACE("during a request");
        ConsoleRun run({L"--repl", kTestModule});
        run.type(L"tell 1500\r");
        ASSERT_TRUE(run.wait_for_err("test module: request 1 came")) << run.err;
        run.type(L"tell\r");
        run.interrupt();
        EXPECT_EQ(run.finish(), 130u);
        EXPECT_EQ(run.out, echo_of(execute_lines({"tell", "1500"})));
        EXPECT_EQ(run.err.find("request 2 came"), std::string::npos) << run.err;
        EXPECT_TRUE(ends_with(run.err, kInterrupted)) << run.err;
        expect_module_unloaded(run.err);
    }
}

TEST(SaoriHost, ExitCodeFollowsTheStatus) {
    const struct {
        const char* status_line;
        DWORD exit_code;
    } cases[] = {
        {"SAORI/1.0 200 OK", 0},          {"SAORI/1.0 204 No Content", 0},
        {"SAORI/1.0 204", 0},             {"SAORI/1.0 100 Continue", 1},
        {"SAORI/1.0 302 Found", 3},       {"SAORI/1.0 400 Bad Request", 4},
        {"SAORI/1.0 500 Internal Server Error", 5},
        {"SAORI/1.0 599 Odd", 5},         {"SAORI/1.0 600 Beyond", 6},
        {"SAORI/1.0 099 Below", 6},       {"SAORI/1.0 20 Short", 6},
        {"SAORI/1.0 2040 Long", 6},       {"SAORI/1.1 200 OK", 6},
        {"saori/1.0 200 OK", 6},          {"SAORI/1.0  200 OK", 6},
    };
    for (const auto& c : cases) {
        HostRun run = run_host({kTestModule, L"status", wide(c.status_line)});
        EXPECT_EQ(run.exit_code, c.exit_code) << c.status_line;
        EXPECT_EQ(run.out, c.exit_code == 6 ? "" : std::string(c.status_line) + "\r\n") << c.status_line;
    }
}

// zarlo-charset.dll's answers show their Charset line, which tells the two
// builds apart.
TEST(SaoriHost, ZarloAnswersItsThreeResponses) {
    const struct {
        std::vector<std::wstring> arguments;
        const char* out;
        DWORD exit_code;
    } cases[] = {
        {{L"--version", kZarlo}, "SAORI/1.0 204 No Content\r\n", 0},
        {{kZarlo, L"no such command"}, "SAORI/1.0 400 Bad Request\r\n", 4},
        {{kZarlo, L"zarlo"}, "SAORI/1.0 500 Internal Server Error\r\n", 5},
        {{kZarlo, L"hwnds", L"1"}, "SAORI/1.0 400 Bad Request\r\n", 4},
        {{L"--version", kZarloCharset}, "SAORI/1.0 204 No Content\r\nCharset: UTF-8\r\n", 0},
        {{kZarloCharset, L"no such command"}, "SAORI/1.0 400 Bad Request\r\nCharset: UTF-8\r\n", 4},
        {{kZarloCharset, L"zarlo"}, "SAORI/1.0 500 Internal Server Error\r\nCharset: UTF-8\r\n", 5},
    };
    for (const auto& c : cases) {
        HostRun run = run_host(c.arguments);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.exit_code, c.exit_code);
        EXPECT_EQ(run.err, "");
    }
}

TEST(SaoriHost, ReportsEveryBadAnswerOnOneLine) {
    const struct {
        const wchar_t* mode;
        DWORD exit_code;
        const char* fragment;
    } cases[] = {
        {L"null", 6, "the module answered a null block (length 0)"},
        {L"garbage", 6, "the answer is not SAORI/1.0: \\x89PNG\\x0D\\x0A\\x1A\\x0A\\x00\\xFF^A tail"},
        {L"http", 6, "the answer is not SAORI/1.0: HTTP/1.1 200 OK"},
        {L"empty", 6, "the module answered an empty text"},
        {L"huge-length", 6, "the module answered a length of 2147483647, beyond its block of 28 bytes"},
        {L"beyond", 6, "the module answered a length of 29, beyond its block of 28 bytes"},
        {L"negative", 6, "the module answered a negative length (-1)"},
        {L"static", 6, "that is not global memory (length 28)"},
        {L"wild-pointer", 6, "the module answered a block at 0x00000010 that is not readable memory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode, c.mode + wcslen(c.mode)));
        expect_error(run_host({kTestModule, c.mode}), c.exit_code, c.fragment);
    }
}

TEST(SaoriHost, ReportsACrashInTheModule) {
    HostRun run = run_host({kTestModule, L"crash"});
    EXPECT_EQ(run.exit_code, 8u);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("saori-host: the module crashed in request (exception 0xC0000005 at 0x", 0), 0u)
        << run.err;
}

// A module whose functions remove their own arguments (stdcall) answers as
// it should, but a host that relies on the stack pointer would crash a
// moment later. saori-host names the first call that moved it, sends no
// further request, still calls unload, and ends with 8.
TEST(SaoriHost, NamesAModuleThatIsNotCdecl) {
    const struct {
        std::vector<std::wstring> arguments;
        std::string input;
        std::string out;
        const char* function;
        const char* removed;
    } cases[] = {
        {{kStdcallModule, L"x"}, "", "", "load", "8"},
        {{L"--version", kStdcallRequestModule}, "", "", "request", "8"},
        {{L"--repl", kStdcallRequestModule}, "first\nsecond\n", "", "request", "8"},
        // No request after the first that moved it reaches the module (the
        // test module tells of each on standard error).
        {{L"--repl", kStdcallRequestModule}, "first\ntell\n", "", "request", "8"},
        {{kStdcallUnloadModule, L"x"}, "", echo_of(execute_lines({"x"})), "unload", "4"},
        // Only the first call that moved it is named, though unload moves it too.
        {{L"--version", kStdcallRequestUnloadModule}, "", "", "request", "8"},
        {{L"--repl", kStdcallRequestUnloadModule}, "first\n", "", "request", "8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        HostRun run = run_host(c.arguments, c.input);
        EXPECT_EQ(run.exit_code, 8u);
        EXPECT_EQ(run.out, c.out);
        // One line: the test module had its unload (else it says so).
        EXPECT_EQ(run.err, std::string("saori-host: the module's ") + c.function + " removed " + c.removed +
                               " bytes from the stack itself when it returned: the module was built with"
                               " the stdcall calling convention, or its " + c.function +
                               " takes a different number of arguments, but SAORI/1.0 needs cdecl. A base"
                               " software may crash with this module; its author can rebuild it with cdecl"
                               " functions\r\n");
    }
}

TEST(SaoriHost, WarnsWhenUnloadFails) {
    HostRun run = run_host({kTestModule, L"unload-fails"});
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(run.out, "SAORI/1.0 204 No Content\r\n");
    EXPECT_EQ(run.err, "saori-host: warning: unload answered FALSE\r\n");
}

// The usage text opens with saori-host's version, the project's, and loads
// no module.
TEST(SaoriHost, HelpNamesTheVersionFirst) {
    HostRun run = run_host({L"--help"});
    EXPECT_EQ(run.exit_code, 0u);
    std::string first_line = run.out.substr(0, run.out.find("\r\n"));
    EXPECT_EQ(first_line, "saori-host " ZARLO_VERSION ": calls a SAORI/1.0 module the way a host does");
    EXPECT_NE(run.out.find("\r\nusage: saori-host "), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
}

TEST(SaoriHost, ReportsModulesThatCannotBeLoaded) {
    expect_error(run_host({kBuild + L"no-such-module.dll", L"x"}), 7, "cannot load ");
    // The full path it looked for, and whether a file is there at all.
    const std::string full = narrow(kBuild);
    const struct {
        std::wstring module;
        std::string err;
    } cases[] = {
        {kBuild + L"no-such-module.dll", "cannot load " + full + "no-such-module.dll: no such file"},
        {L"test-modules\\no-such-module.dll",
         "cannot load test-modules\\no-such-module.dll (" + full + "test-modules\\no-such-module.dll): no such file"},
        {L"no-such-folder/zarlo.dll", "cannot load no-such-folder/zarlo.dll (" + full + "no-such-folder\\zarlo.dll): no such file"},
        {L"test-modules", "cannot load test-modules (" + full + "test-modules): that is a folder, not a DLL"},
    };
    for (const auto& c : cases) {
        HostRun run = run_host({c.module, L"x"});
        EXPECT_EQ(run.exit_code, 7u);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "saori-host: " + c.err + "\r\n");
    }
    expect_error(run_host({kNoUnloadModule, L"x"}), 7, "exports no 'unload' function");
    // A file that is no DLL at all.
    expect_error(run_host({kBuild + L"CMakeCache.txt", L"x"}), 7, "(error 193); a 32-bit Windows DLL is needed");
}

TEST(SaoriHost, RejectsBadCommandLines) {
    const struct {
        std::vector<std::wstring> arguments;
        const char* fragment;
    } cases[] = {
        {{}, "no module named"},
        {{L"", L"hwnd", L"0", L"0"}, "the module's path is empty (\"\")"},
        {{L"--version", L""}, "the module's path is empty (\"\")"},
        {{L"--raw", L"", kTestModule}, "--raw's FILE is empty (\"\"): give a file, or - for standard input"},
        {{L"--repl", kTestModule, L"--charset", L"Shift_JIS"},
         "arguments after the module go only with EXECUTE, and options before the module"},
        {{kTestModule}, "no ARG0 given"},
        {{L"--version", kTestModule, L"x"}, "arguments after the module go only with EXECUTE"},
        {{L"--version", L"--repl", kTestModule}, "--version, --raw and --repl go alone"},
        {{L"--frobnicate", kTestModule, L"x"}, "unknown option --frobnicate"},
        {{L"--charset", L"EUC-JP", kTestModule, L"x"}, "unknown charset EUC-JP"},
        {{L"--sender"}, "--sender needs a value"},
        {{L"--raw", kBuild + L"no-such-request.txt", kTestModule}, "cannot read "},
        {{kTestModule, L"two\nlines"}, "Argument0 holds a line break"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fragment);
        HostRun run = run_host(c.arguments);
        expect_error(run, 2, c.fragment);
        // A fault of the command line points to the usage; a file that
        // cannot be read is none (ReportsARawFileThatCannotBeRead).
        if (std::string(c.fragment) != "cannot read ") {
            EXPECT_NE(run.err.find(" (saori-host --help shows the usage)\r\n"), std::string::npos) << run.err;
        }
    }
    // Options end at the module, and "--" ends them before it.
    HostRun run = run_host({L"--", kTestModule, L"--version"});
    EXPECT_EQ(run.out, echo_of(execute_lines({"--version"})));
    EXPECT_EQ(run.err, "");
}

// An argument after the module that is one of saori-host's options is sent
// as written (a module may take such an argument), with one warning for the
// first of them that options go before the module.
TEST(SaoriHost, WarnsOnceOfAnOptionWrittenAfterTheModule) {
    const struct {
        std::vector<std::wstring> arguments;
        std::vector<std::string> sent;
        const char* warned;  // null for no warning
    } cases[] = {
        {{kTestModule, L"--version"}, {"--version"}, "Argument0 is \"--version\""},
        {{kTestModule, L"x", L"--raw", L"--repl"}, {"x", "--raw", "--repl"}, "Argument1 is \"--raw\""},
        {{L"--charset", L"UTF-8", kTestModule, L"x", L"--"}, {"x", "--"}, "Argument1 is \"--\""},
        {{kTestModule, L"--frobnicate"}, {"--frobnicate"}, nullptr},
        {{kTestModule, L"-version"}, {"-version"}, nullptr},
        {{L"--", kTestModule, L"--help"}, {"--help"}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent.back());
        HostRun run = run_host(c.arguments);
        EXPECT_EQ(run.exit_code, 0u);
        EXPECT_EQ(run.out, echo_of(execute_lines(c.sent)));
        EXPECT_EQ(run.err, c.warned ? std::string("saori-host: warning: ") + c.warned +
                                          ", one of saori-host's options, which go before the module; it is"
                                          " sent as written\r\n"
                                    : "");
    }
    // zarlo.dll answers such a command 400, as any unknown one.
    HostRun zarlo = run_host({kZarlo, L"--version"});
    EXPECT_EQ(zarlo.exit_code, 4u);
    EXPECT_EQ(zarlo.out, "SAORI/1.0 400 Bad Request\r\n");
    EXPECT_NE(zarlo.err.find("options, which go before the module"), std::string::npos) << zarlo.err;
}

}  // namespace
