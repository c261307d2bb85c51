// What the Windows tests share: the built module loaded by the test host,
// its fixed answers, request texts and a count of the process heap's blocks.
#ifndef ZARLO_TESTS_WIN32_MODULE_FIXTURE_H
#define ZARLO_TESTS_WIN32_MODULE_FIXTURE_H

#include <gtest/gtest.h>

#include <windows.h>
#include <psapi.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "host/saori_module.h"
#include "host/saori_requests.h"
#include "tests/win32/desktop.h"

// A build of the module and its three fixed answers, byte for byte.
struct ModuleBuild {
    const char* file_name;
    const char* no_content;
    const char* bad_request;
    const char* internal_error;
};

inline const ModuleBuild kModuleBuilds[] = {
    {"zarlo.dll", "SAORI/1.0 204 No Content\r\n\r\n", "SAORI/1.0 400 Bad Request\r\n\r\n",
     "SAORI/1.0 500 Internal Server Error\r\n\r\n"},
    // For engines that refuse an answer without a Charset line.
    {"zarlo-charset.dll", "SAORI/1.0 204 No Content\r\nCharset: UTF-8\r\n\r\n",
     "SAORI/1.0 400 Bad Request\r\nCharset: UTF-8\r\n\r\n",
     "SAORI/1.0 500 Internal Server Error\r\nCharset: UTF-8\r\n\r\n"},
};

// The build that the tests load: zarlo.dll, or the one that the environment
// variable ZARLO_TEST_MODULE names. A name of no build stops the program, so
// that a misspelt name cannot pass for a run against zarlo.dll.
inline const ModuleBuild& module_under_test() {
    const char* named = getenv("ZARLO_TEST_MODULE");
    if (!named || !*named) return kModuleBuilds[0];
    for (const ModuleBuild& build : kModuleBuilds)
        if (_stricmp(build.file_name, named) == 0) return build;
    fprintf(stderr, "ZARLO_TEST_MODULE names no build of the module: %s\n", named);
    exit(2);
}

inline const ModuleBuild& kModuleUnderTest = module_under_test();
inline const std::string kModuleName = kModuleUnderTest.file_name;
inline const std::string kNoContent = kModuleUnderTest.no_content;
inline const std::string kBadRequest = kModuleUnderTest.bad_request;
inline const std::string kInternalError = kModuleUnderTest.internal_error;

inline std::string module_path() {
    return beside_program(kModuleName.c_str());
}

// Whether the module is mapped into this process at all.
inline bool module_mapped() {
    return GetModuleHandleA(kModuleName.c_str()) != NULL;
}

// The tests' requests, as a script engine sends them.
inline std::string saori_get_version_request() {
    return "GET Version SAORI/1.0\r\nCharset: Shift_JIS\r\nSender: zarlo-host\r\n\r\n";
}

inline std::string saori_execute_request(const std::vector<std::string>& arguments) {
    return execute_request({"Shift_JIS", "zarlo-host", "Local"}, arguments);
}

inline std::string hwnd_request(HWND first, HWND second) {
    return saori_execute_request({"hwnd", handle_text(first), handle_text(second)});
}

inline std::string command_request(const std::string& command) {
    return saori_execute_request({command});
}

// The busy blocks of the process heap, where both GlobalAlloc's fixed blocks
// and the module's scratch memory live (the C run-time of the test programs
// has a heap of its own). Equal counts around a call mean the call left
// nothing behind and released what it took over.
inline int process_heap_blocks() {
    HANDLE heap = GetProcessHeap();
    PROCESS_HEAP_ENTRY entry = {};
    int busy = 0;
    HeapLock(heap);
    while (HeapWalk(heap, &entry))
        if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) busy++;
    HeapUnlock(heap);
    return busy;
}

// Whether `operation` leaves the process heap with as many blocks as it had.
// Now and then the heap reorganises itself by the way, taking a block of its
// own while it grows; a call that leaks leaves blocks behind on every try, so
// one clean try of a few proves the call clean.
template <typename Operation>
bool heap_unchanged_by(Operation operation, int tries = 3) {
    for (int i = 0; i < tries; i++) {
        int blocks_before = process_heap_blocks();
        operation();
        if (process_heap_blocks() == blocks_before) return true;
    }
    return false;
}

// The figure Windows keeps as the process's private bytes. Wine leaves
// PrivateUsage at 0 and keeps the same commit charge in PagefileUsage, which
// Windows documents as that very value.
inline SIZE_T private_bytes() {
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), (PROCESS_MEMORY_COUNTERS*)&counters,
                         sizeof counters);
    return counters.PrivateUsage != 0 ? counters.PrivateUsage : counters.PagefileUsage;
}

// How far private bytes may grow without anything having leaked: the system
// commits memory by whole pages as heaps and stacks settle. A leak that the
// tests look for is far larger (one block per request is megabytes), and the
// exact count of the process heap's blocks catches the small ones.
inline const SIZE_T kPrivateBytesSlack = 64 * 1024;

// The host's side of one request, with the checks every answer must pass: a
// block the host could read and release, exactly as long as the length the
// module stored, from a clean cdecl call. Answers the text.
inline std::string ask(SaoriModule& module, const std::string& request) {
    SaoriAnswer answer = module.request(request);
    EXPECT_EQ(answer.problem, AnswerReadable) << describe_problem(answer);
    EXPECT_EQ(answer.block_size, (SIZE_T)answer.length) << "block and length differ";
    EXPECT_TRUE(answer.released) << "GlobalFree of the response failed";
    EXPECT_EQ(answer.stack_drift, 0) << "request moved the stack pointer";
    return answer.bytes;
}

// The module loaded and load called before each test; unload and FreeLibrary
// after it, unless the test did them itself.
class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(module.open(module_path())) << module.error();
        ASSERT_EQ(module.load(program_directory()), 1);
    }

    void TearDown() override {
        EXPECT_TRUE(module.stack_always_kept()) << "a call moved the stack pointer";
        if (module.is_open()) {
            EXPECT_EQ(module.unload(), 1);
            EXPECT_TRUE(module.close());
        }
    }

    std::string ask(const std::string& request) {
        return ::ask(module, request);
    }

    // Binds the pair and switches following on, then lets this thread handle
    // what that caused.
    void bind_and_follow(HWND first, HWND second) {
        ASSERT_EQ(ask(hwnd_request(first, second)), kNoContent);
        ASSERT_EQ(ask(command_request("zarlo")), kNoContent);
        flush_events();
    }

    SaoriModule module{SaoriModule::StackMeasured};
};

// Where the tests put their windows: apart, the second's left edge away from
// the first's, and a third window clear of both.
inline const Placement first_at{100, 200, 300, 150};
inline const Placement second_at{500, 50, 200, 100};
inline const Placement third_at{800, 600, 120, 80};

// Three windows of the test's thread, stacked from the front: second, first,
// third. The third belongs to no pair; tests put it between the two.
class ThreeWindowsTest : public ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        third = create_test_window(third_at);
        first = create_test_window(first_at);
        second = create_test_window(second_at);
        flush_events();
    }

    void TearDown() override {
        ModuleTest::TearDown();
        for (HWND window : {first, second, third}) DestroyWindow(window);
    }

    HWND first = NULL;
    HWND second = NULL;
    HWND third = NULL;
};

#endif
