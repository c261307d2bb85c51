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

// Runs saori-host with `arguments`, feeding it `input`, in the build directory.
HostRun run_host(const std::vector<std::wstring>& arguments, const std::string& input = "") {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
    HANDLE in_read, in_write, out_read, out_write, err_read, err_write;
    CreatePipe(&in_read, &in_write, &inherit, 0);
    CreatePipe(&out_read, &out_write, &inherit, 0);
    CreatePipe(&err_read, &err_write, &inherit, 0);
    for (HANDLE ours : {in_write, out_read, err_read}) SetHandleInformation(ours, HANDLE_FLAG_INHERIT, 0);

    std::wstring command = quoted(kBuild + L"saori-host.exe");
    for (const std::wstring& argument : arguments) command += L" " + quoted(argument);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in_read;
    startup.hStdOutput = out_write;
    startup.hStdError = err_write;
    PROCESS_INFORMATION process = {};
    HostRun run = {~0u, "", ""};
    BOOL started = CreateProcessW(NULL, &command[0], NULL, NULL, TRUE, 0, NULL, kBuild.c_str(),
                                  &startup, &process);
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
// say which lines.
std::string lone_line_feed_warning(const std::string& which) {
    return "saori-host: warning: " + which +
           ", but SAORI/1.0 needs CR LF (Windows line ends) at the end of every line: a module may read"
           " the request otherwise or answer 400. It is sent as it is; save the file with CR LF line"
           " ends\r\n";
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
    EXPECT_EQ(from_file.err, lone_line_feed_warning("line 4 of the request ends in LF alone"));
    HostRun from_input = run_host({L"--raw", L"-", kTestModule}, request);
    EXPECT_EQ(from_input.out, "SAORI/1.0 200 OK\r\n\r\n" + request);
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
         "SAORI/1.0 400 Bad Request\r\n\r\n", 4, "5 lines of the request end in LF alone (the first is line 1)"},
        {kZarlo, "GET Version SAORI/1.0\n\n", "SAORI/1.0 204 No Content\r\n\r\n", 0,
         "2 lines of the request end in LF alone (the first is line 1)"},
        {kZarlo, "\nGET Version SAORI/1.0\r\n\r\n", "SAORI/1.0 400 Bad Request\r\n\r\n", 4,
         "line 1 of the request ends in LF alone"},
        {kZarlo, "GET Version SAORI/1.0\r\n\r\n", "SAORI/1.0 204 No Content\r\n\r\n", 0, nullptr},
        {kTestModule, mirror + "Argument1: a\nb\r\n\n", "", 0,
         "2 lines of the request end in LF alone (the first is line 3)"},
        {kTestModule, mirror + "\n", "", 0, "line 3 of the request ends in LF alone"},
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
        {{kStdcallUnloadModule, L"x"}, "", echo_of(execute_lines({"x"})), "unload", "4"},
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
        expect_error(run_host(c.arguments), 2, c.fragment);
    }
    // Options end at the module, and "--" ends them before it.
    HostRun run = run_host({L"--", kTestModule, L"--version"});
    EXPECT_EQ(run.out, echo_of(execute_lines({"--version"})));
}

}  // namespace
